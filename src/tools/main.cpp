#include <cstdio>
int main() { std::puts("svga1024"); return 0; }
