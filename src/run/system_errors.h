#pragma once

#include <string>

namespace nuxa {

// What a system error number means, in the words both programs use for it ("no queda espacio en
// el disco"), in small letters to stand inside a sentence; empty for a number neither program
// has words of its own for. The window and the encoder take their texts from here, so one error
// reads the same in both.
std::string systemErrorWords(int errorNumber);

} // namespace nuxa
