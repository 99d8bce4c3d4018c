// What the window must show, written out byte by byte (Shift-JIS, code page 932) apart from the
// program's own constants, so that a wrong byte there cannot hide in both places.
#pragma once

#include <string>

// 排他制御 ("mutual exclusion control") followed by the mode.
inline const std::string kGuardOnCaption = "\x94\x72\x91\xBC\x90\xA7\x8C\xE4\x20\x4F\x4E";
inline const std::string kGuardOffCaption = "\x94\x72\x91\xBC\x90\xA7\x8C\xE4\x20\x4F\x46\x46";
inline const std::string kGuardSwitchingCaption = "\x94\x72\x91\xBC\x90\xA7\x8C\xE4\x20\x2E\x2E\x2E";
// ｶｳﾝﾀ == 10 and ｶｳﾝﾀ != 10, in half-width katakana.
inline const std::string kEqualCaption = "\xB6\xB3\xDD\xC0\x20\x3D\x3D\x20\x31\x30";
inline const std::string kUnequalCaption = "\xB6\xB3\xDD\xC0\x20\x21\x3D\x20\x31\x30";
