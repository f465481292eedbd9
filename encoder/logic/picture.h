#pragma once

#include "logic/id3v2.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace nuxa::encoder {

// The largest picture carried into the MP3: a cover is a few hundred kilobytes, and past this a
// "picture" is more likely a file gone wrong than art.
inline constexpr std::size_t kMostPictureBytes = std::size_t(16) << 20;
// All pictures of one file together: the ID3v2 tag that holds them has room for 256 MiB.
inline constexpr std::size_t kMostPicturesBytes = std::size_t(64) << 20;

// The MIME type of a JPEG, PNG or GIF picture by its own first bytes; none for anything else.
std::optional<std::string> pictureMimeByContent(const std::uint8_t* bytes, std::size_t size);

// How a warning names a picture: its description in quotes, else its type ("portada").
std::string pictureName(const Picture& picture);

// The pictures of a file that are carried over, the front covers first and the rest in the file's
// order: each a JPEG, PNG or GIF by its own bytes, of at most kMostPictureBytes, together at most
// kMostPicturesBytes; an empty MIME type filled in from the bytes. A warning line for each picture
// left out, naming it and `file`.
std::vector<Picture> picturesToCarry(std::vector<Picture> pictures, const std::string& file,
                                     std::vector<std::string>& warnings);

// The cover among a folder's file names: the first of "cover", "folder", "front" and "albumart",
// in that order, with ".jpg", ".jpeg" or ".png", in any letter case (of two names differing only
// in case, the first in byte order). None when the folder holds none.
std::optional<std::string> folderCoverName(std::vector<std::string> names);

} // namespace nuxa::encoder
