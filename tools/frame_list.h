// Turning the FRAMES arguments of quap encode into picture files.
#pragma once

#include <string>
#include <vector>

// Each argument is a picture file, a folder (its PNG, GIF and BMP files in natural order), or a
// printf-style pattern with one integer conversion such as frame_%04d.png (the numbers from the
// first one that exists, 0 to 9999, up to the first one missing). Answers false with a one-line
// reason.
bool ExpandFrameArguments(const std::vector<std::string>& arguments, std::vector<std::string>& files,
                          std::string& error);

// Natural order: runs of digits compare by their value, so "frame2" comes before "frame10".
bool NaturalLess(const std::string& a, const std::string& b);
