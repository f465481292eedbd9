#pragma once

#include "logic/downmix.h"

#include <optional>
#include <string>

namespace nuxa::encoder {

// What libsndfile's numbers mean to the encoder: a channel map position's speaker, a sample
// format's and a container's names for the description the user reads, and the kinds it treats
// apart.
std::optional<Speaker> speakerOf(int position);
const char* subtypeName(int subtype);
// The container's name where it is not plain WAV, which the description leaves implied.
std::string containerName(int container);
bool isWavContainer(int container);
bool isMpeg(int subtype);

} // namespace nuxa::encoder
