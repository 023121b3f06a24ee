// The driver's 52 entries are written once, in entries.inc, as rows
//
//     SVGA_ENTRY(index, name, result, strings, typed, arguments...)
//
//   index      the entry's slot in the entry table
//   name       the entry's name, which is also its typed call's name
//   result     what the entry returns in its registers: kNone, kWord (ax),
//              kByte (al) or kFarPtr (dx:ax)
//   strings    how a call script places a string given for a pointer
//              argument: kBytes as it is, kCounted after a count byte,
//              kZeroTerminated followed by a NUL
//   typed      what the typed call returns: Status, or Result<T> with the
//              value read from the registers or from the `out` buffers
//   arguments  in the order the host pushes them, each one of
//                Word(type, name)   a 16-bit word (int16_t or uint16_t)
//                Out(name)          a far pointer to a buffer the entry
//                                   writes (not an argument of the typed
//                                   call, which reads the buffer)
//                Text(name)         a far pointer to a string, placed in
//                                   the entry's string form
//                Raw(name)          a far pointer to bytes placed as they are
//                PointList(name)    a far pointer to (x, y) word pairs
//
// The driver's table, the public rows, the typed calls and their wrappers
// are all expanded from those rows. An includer defines SVGA_ENTRY (and
// what it needs of the macros below), includes entries.inc and undefines
// SVGA_ENTRY again.
#pragma once

// SVGA_ENTRY_MAP(m, a, b, ...) is m_a m_b ...: `m` pasted to each argument,
// so that Word(int16_t, x) with m = SVGA_PARAM becomes SVGA_PARAM_Word(int16_t,
// x). At most eight arguments, as many as an entry takes.
#define SVGA_ENTRY_CAT_(a, b) a##b
#define SVGA_ENTRY_CAT(a, b) SVGA_ENTRY_CAT_(a, b)
#define SVGA_ENTRY_COUNT_(a1, a2, a3, a4, a5, a6, a7, a8, n, ...) n
#define SVGA_ENTRY_COUNT(...) SVGA_ENTRY_COUNT_(__VA_ARGS__ __VA_OPT__(, ) 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define SVGA_ENTRY_MAP_0(m)
#define SVGA_ENTRY_MAP_1(m, a) m##_##a
#define SVGA_ENTRY_MAP_2(m, a, ...) m##_##a SVGA_ENTRY_MAP_1(m, __VA_ARGS__)
#define SVGA_ENTRY_MAP_3(m, a, ...) m##_##a SVGA_ENTRY_MAP_2(m, __VA_ARGS__)
#define SVGA_ENTRY_MAP_4(m, a, ...) m##_##a SVGA_ENTRY_MAP_3(m, __VA_ARGS__)
#define SVGA_ENTRY_MAP_5(m, a, ...) m##_##a SVGA_ENTRY_MAP_4(m, __VA_ARGS__)
#define SVGA_ENTRY_MAP_6(m, a, ...) m##_##a SVGA_ENTRY_MAP_5(m, __VA_ARGS__)
#define SVGA_ENTRY_MAP_7(m, a, ...) m##_##a SVGA_ENTRY_MAP_6(m, __VA_ARGS__)
#define SVGA_ENTRY_MAP_8(m, a, ...) m##_##a SVGA_ENTRY_MAP_7(m, __VA_ARGS__)
#define SVGA_ENTRY_MAP(m, ...) \
  SVGA_ENTRY_CAT(SVGA_ENTRY_MAP_, SVGA_ENTRY_COUNT(__VA_ARGS__))(m __VA_OPT__(, ) __VA_ARGS__)

// A list whose every item starts with a comma, without the first comma: the
// parameter lists built by SVGA_ENTRY_MAP.
#define SVGA_ENTRY_LIST_(first, ...) __VA_ARGS__
#define SVGA_ENTRY_LIST(...) SVGA_ENTRY_LIST_(__VA_ARGS__)

// The argument letters of a row, as one string literal: 'w' a word, 'p' a
// far pointer (two words, segment pushed first).
#define SVGA_ENTRY_LETTER_Word(type, name) "w"
#define SVGA_ENTRY_LETTER_Out(name) "p"
#define SVGA_ENTRY_LETTER_Text(name) "p"
#define SVGA_ENTRY_LETTER_Raw(name) "p"
#define SVGA_ENTRY_LETTER_PointList(name) "p"
#define SVGA_ENTRY_LETTERS(...) "" SVGA_ENTRY_MAP(SVGA_ENTRY_LETTER, __VA_ARGS__)

// A typed call's parameters: words as they are, strings as std::string_view
// (or as Bytes, in the second form of the text entries), raw bytes as Bytes,
// point lists as Points. The `out` buffers are not parameters: the call
// reads them into its result.
#define SVGA_ENTRY_PARAM_Word(type, name) , type name
#define SVGA_ENTRY_PARAM_Out(name)
#define SVGA_ENTRY_PARAM_Text(name) , std::string_view name
#define SVGA_ENTRY_PARAM_Raw(name) , Bytes name
#define SVGA_ENTRY_PARAM_PointList(name) , Points name
#define SVGA_ENTRY_PARAMS(...) SVGA_ENTRY_LIST(SVGA_ENTRY_MAP(SVGA_ENTRY_PARAM, __VA_ARGS__))
#define SVGA_ENTRY_BYTES_PARAM_Word SVGA_ENTRY_PARAM_Word
#define SVGA_ENTRY_BYTES_PARAM_Out SVGA_ENTRY_PARAM_Out
#define SVGA_ENTRY_BYTES_PARAM_Text(name) , Bytes name
#define SVGA_ENTRY_BYTES_PARAM_Raw SVGA_ENTRY_PARAM_Raw
#define SVGA_ENTRY_BYTES_PARAM_PointList SVGA_ENTRY_PARAM_PointList
#define SVGA_ENTRY_BYTES_PARAMS(...) SVGA_ENTRY_LIST(SVGA_ENTRY_MAP(SVGA_ENTRY_BYTES_PARAM, __VA_ARGS__))

// What follows, for the rows with a string argument (whose strings column
// is kCounted or kZeroTerminated); nothing for the others.
#define SVGA_ENTRY_IF_TEXT_kBytes(...)
#define SVGA_ENTRY_IF_TEXT_kCounted(...) __VA_ARGS__
#define SVGA_ENTRY_IF_TEXT_kZeroTerminated(...) __VA_ARGS__
