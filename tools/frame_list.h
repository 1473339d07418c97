// Turning the FRAMES arguments of quap encode into picture files.
#pragma once

#include <string>
#include <vector>

// Each argument is a picture or video file, a folder (its picture files in natural order, by
// their extensions: PNG, GIF, BMP, JPEG, TIFF, WebP, ...), or a printf-style pattern with one
// integer conversion such as frame_%04d.png (the numbers from the first one that exists, 0 to
// 9999, up to the first one missing). Answers false with a one-line reason. notes gets a line
// for what the user should hear of: files of a folder left out, a pattern that stopped at a gap
// with files after it.
bool ExpandFrameArguments(const std::vector<std::string>& arguments, std::vector<std::string>& files,
                          std::string& error, std::vector<std::string>* notes = nullptr);

// Natural order: runs of digits compare by their value, so "frame2" comes before "frame10".
bool NaturalLess(const std::string& a, const std::string& b);
