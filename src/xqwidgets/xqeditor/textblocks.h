#ifndef XQWIDGETS_TEXTBLOCKS_H
#define XQWIDGETS_TEXTBLOCKS_H

#include <cstddef>

namespace xqwidgets
{

// Blocks that keep the texts of many lines made together (a load, a paste):
// one allocation instead of one a line, and no allocator overhead per line.
// A block counts the lines whose text lies in it and goes with the last of
// them, so a block is never freed under a line and never outlives its
// lines. Who may hold and let go of a block, on which thread: the table at
// the head of textline.h.
namespace TextBlocks
{

// A block of `bytes`, counting no line yet; throws std::bad_alloc.
char* allocate(size_t bytes);
// `lines` more lines now keep their text in `block`. A block that no line
// took (hold(block, 0) after allocate) is freed at once.
void hold(char* block, size_t lines);
// The start of the block `chars` lies in.
const void* blockOf(const void* chars);
// One more holder (a line, a snapshot) of the block `chars` lies in.
void retain(const void* chars);
// A holder of the block `chars` lies in lets go of it.
void release(const void* chars);
// The bytes all blocks hold, and their number (for tests).
size_t reservedBytes();
size_t count();

} // namespace TextBlocks

} // namespace xqwidgets

#endif
