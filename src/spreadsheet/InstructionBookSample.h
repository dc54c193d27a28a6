#pragma once

class CWorksheet;

// A short coordinate instruction table of the shape the Excel step plan reads (two axes and the
// command column "計測"), for the sample book under data/books and the window's picture.
namespace InstructionBookSample {
inline constexpr const char* kSheetName = "座標指示";
void Fill(CWorksheet* sheet);
} // namespace InstructionBookSample
