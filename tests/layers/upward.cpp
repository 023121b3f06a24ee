// Compiled against one layer's include roots with LAYER_INCLUDE naming a
// header: the layer tests expect this to fail for a header above the layer
// and to build for one below it.
#include LAYER_INCLUDE

int main() { return 0; }
