// Reading the tags a WAV keeps where libsndfile does not look: an ID3v2 tag (in its "id3 "
// chunk) and the LIST/INFO chunk read in full.
#include "logic/id3v2.h"
#include "logic/id3v2_read.h"
#include "logic/riff_tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace nuxa::encoder;

using Bytes = std::vector<std::uint8_t>;

std::string be32(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

std::string le32(std::uint32_t v)
{
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

std::string syncSafe(std::uint32_t v)
{
    return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

std::string frame23(const std::string& id, const std::string& body, char format = 0)
{
    return id + be32(std::uint32_t(body.size())) + std::string(1, '\0') + std::string(1, format) + body;
}

std::string frame24(const std::string& id, const std::string& body, char format = 0)
{
    return id + syncSafe(std::uint32_t(body.size())) + std::string(1, '\0') + std::string(1, format) + body;
}

std::string frame22(const std::string& id, const std::string& body)
{
    return id + be32(std::uint32_t(body.size())).substr(1) + body;
}

std::string tag(int major, const std::string& frames, char flags = 0, std::size_t padding = 0)
{
    const std::string body = frames + std::string(padding, '\0');
    return "ID3" + std::string{char(major), 0, flags} + syncSafe(std::uint32_t(body.size())) + body;
}

// A Latin-1 text frame's body.
std::string latin(const std::string& text)
{
    return std::string(1, '\0') + text;
}

// "ñ" in each encoding an ID3v2 text frame may use.
const std::string kUtf16LeBom = std::string("\xFF\xFE\xF1\x00", 4);
const std::string kUtf16BeBom = std::string("\xFE\xFF\x00\xF1", 4);

AudioTags read(const std::string& bytes)
{
    const auto tags = readId3v2Tag(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    EXPECT_TRUE(tags);
    return tags.value_or(AudioTags{});
}

TEST(Id3v2Read, WhatWeWriteReadsBack)
{
    AudioTags tags;
    tags.title = "Canción del año";
    tags.artist = "Вера Брежнева 歌手 𝄞";
    tags.album = "Ελληνικά";
    tags.year = "2021";
    tags.track = "7/12";
    tags.genre = "(17)Rock";
    tags.comment = "grabado en directo";
    const Bytes written = buildId3v2Tag(tags, {{"REPLAYGAIN_TRACK_GAIN", "-6.54 dB"}}, 4096);
    const auto back = readId3v2Tag(written.data(), written.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->title, tags.title);
    EXPECT_EQ(back->artist, tags.artist) << "UTF-16 with a surrogate pair";
    EXPECT_EQ(back->album, tags.album);
    EXPECT_EQ(back->year, tags.year);
    EXPECT_EQ(back->track, tags.track);
    EXPECT_EQ(back->genre, tags.genre);
    EXPECT_EQ(back->comment, tags.comment);
}

struct Id3Case {
    const char* name;
    std::string bytes;
    AudioTags expected;
};

void PrintTo(const Id3Case& c, std::ostream* os)
{
    *os << c.name;
}

AudioTags titled(const std::string& title, const std::string& comment = {})
{
    AudioTags t;
    t.title = title;
    t.comment = comment;
    return t;
}

class Id3v2Versions : public ::testing::TestWithParam<Id3Case> {};

TEST_P(Id3v2Versions, TextFramesAsUtf8)
{
    const Id3Case& c = GetParam();
    const AudioTags got = read(c.bytes);
    EXPECT_EQ(got.title, c.expected.title);
    EXPECT_EQ(got.artist, c.expected.artist);
    EXPECT_EQ(got.album, c.expected.album);
    EXPECT_EQ(got.year, c.expected.year);
    EXPECT_EQ(got.track, c.expected.track);
    EXPECT_EQ(got.genre, c.expected.genre);
    EXPECT_EQ(got.comment, c.expected.comment);
}

AudioTags all(const std::string& title, const std::string& artist, const std::string& album, const std::string& year,
              const std::string& track, const std::string& genre, const std::string& comment)
{
    return AudioTags{title, artist, album, year, track, genre, comment, {}, {}};
}

INSTANTIATE_TEST_SUITE_P(
    Table, Id3v2Versions,
    ::testing::Values(
        // mutagen's default: ID3v2.4, UTF-8, several artists, the date in TDRC, a genre by number.
        Id3Case{"v24_utf8_multi_value",
                tag(4, frame24("TIT2", "\x03" "Canci\xC3\xB3n") + frame24("TPE1", std::string("\x03" "Ana\0Bea", 8)) +
                           frame24("TALB", "\x03" "Disco") + frame24("TDRC", "\x03" "2019-04-01") +
                           frame24("TRCK", "\x03" "3/9") + frame24("TCON", "\x03" "17") +
                           frame24("COMM", std::string("\x03" "spa\0hola", 9)),
                    0, 100),
                all("Canción", "Ana/Bea", "Disco", "2019-04-01", "3/9", "(17)", "hola")},
        Id3Case{"v23_utf16_both_byte_orders",
                tag(3, frame23("TIT2", "\x01" + kUtf16LeBom) + frame23("TPE1", "\x01" + kUtf16BeBom) +
                           frame23("TYER", latin("1999")) + frame23("TCON", latin("(17)Rock"))),
                all("ñ", "ñ", "", "1999", "", "(17)Rock", "")},
        Id3Case{"v24_utf16_big_endian_without_mark",
                tag(4, frame24("TIT2", std::string("\x02\x00\xF1\x00\x61", 5))), titled("ña")},
        Id3Case{"v22_three_letter_frames",
                tag(2, frame22("TT2", latin("Vieja")) + frame22("TP1", std::string("\x00" "Grupo\0", 7)) +
                           frame22("TYE", latin("1988")) + frame22("COM", std::string("\x00" "eng\0nota", 9))),
                all("Vieja", "Grupo", "", "1988", "", "", "nota")},
        Id3Case{"latin1_text_read_as_latin1", tag(3, frame23("TIT2", latin("Canci\xF3n"))), titled("Canción")},
        // iTunes' own comments hold figures; a described comment counts only when no plain one exists.
        Id3Case{"plain_comment_preferred",
                tag(3, frame23("COMM", std::string("\x00" "eng" "iTunNORM\0 0000", 18)) +
                           frame23("COMM", std::string("\x00" "eng" "desc\0con nombre", 19)) +
                           frame23("COMM", std::string("\x00" "eng\0sin nombre", 15))),
                titled("", "sin nombre")},
        Id3Case{"described_comment_when_alone",
                tag(3, frame23("COMM", std::string("\x00" "eng" "desc\0con nombre", 19))), titled("", "con nombre")},
        Id3Case{"first_of_a_repeated_frame", tag(3, frame23("TIT2", latin("uno")) + frame23("TIT2", latin("dos"))),
                titled("uno")},
        Id3Case{"v23_whole_tag_unsynchronised",
                tag(3, "TIT2" + be32(5) + std::string(2, '\0') + std::string("\x01\xFF\x00\xFE\xF1\x00", 6), char(0x80)), titled("ñ")},
        Id3Case{"v24_frame_unsynchronised_with_length_indicator",
                tag(4, frame24("TIT2", std::string("\x00\x00\x00\x05" "\x01\xFF\x00\xFE\xF1\x00", 10), 0x03)),
                titled("ñ")},
        Id3Case{"v23_extended_header_skipped",
                tag(3, be32(6) + std::string(6, '\0') + frame23("TIT2", latin("tras la cabecera")), 0x40),
                titled("tras la cabecera")},
        Id3Case{"v23_grouped_frame", tag(3, frame23("TIT2", std::string("\x07\x00" "agrupado", 10), 0x20)), titled("agrupado")},
        Id3Case{"compressed_and_encrypted_frames_skipped",
                tag(3, frame23("TIT2", latin("zlib"), char(0x80)) + frame23("TPE1", latin("cifrado"), 0x40) +
                           frame23("TALB", latin("legible"))),
                all("", "", "legible", "", "", "", "")},
        Id3Case{"trailing_blanks_and_terminators", tag(3, frame23("TIT2", std::string("\x00" "t\xEDtulo  \0", 10))),
                titled("título")},
        // What a reader cannot trust ends the walk; what came before it stays.
        Id3Case{"frame_size_past_the_tag",
                tag(3, frame23("TIT2", latin("entero")) + "TPE1" + be32(1000) + std::string(2, '\0') + latin("roto")),
                titled("entero")},
        Id3Case{"tag_size_past_the_bytes",
                "ID3" + std::string{3, 0, 0} + syncSafe(5000) + frame23("TIT2", latin("corto")), titled("corto")},
        Id3Case{"garbage_after_a_frame", tag(3, frame23("TIT2", latin("antes")) + "\x01\x02\x03\x04zzzzzzzzzz"),
                titled("antes")},
        Id3Case{"lone_surrogate_replaced",
                tag(3, frame23("TIT2", std::string("\x01\xFF\xFE\x00\xD8\x61\x00", 7))), titled("\xEF\xBF\xBD" "a")},
        Id3Case{"unknown_encoding_ignored", tag(3, frame23("TIT2", "\x07" "raro")), titled("")}),
    [](const ::testing::TestParamInfo<Id3Case>& param) { return std::string(param.param.name); });

TEST(Id3v2Read, NoTagWhereThereIsNone)
{
    for (const std::string& bytes :
         {std::string("ID3"), std::string("RIFF\0\0\0\0WAVE", 12), tag(5, frame23("TIT2", latin("x"))),
          tag(2, frame22("TT2", latin("x")), 0x40), "ID3" + std::string{3, 0, 0} + std::string("\x80\0\0\0", 4)})
        EXPECT_FALSE(readId3v2Tag(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()))
            << bytes.size();
}

// Every prefix of a tag and every tag with one byte changed: whatever comes out, nothing is
// read outside the bytes given (the fuzz target looks for that with the sanitizers; here a
// wrong size shows as a crash or a field longer than the input).
TEST(Id3v2Read, EveryPrefixAndEveryByteChanged)
{
    const std::string full =
        tag(4, frame24("TIT2", "\x03" "Canci\xC3\xB3n") + frame24("TPE1", "\x01" + kUtf16LeBom + std::string(2, '\0')) +
                   frame24("COMM", std::string("\x01" "spa" "\xFF\xFE\0\0\xFF\xFE" "a\0", 13), 0x03),
            0, 20);
    for (std::size_t size = 0; size <= full.size(); ++size) {
        const Bytes prefix(full.begin(), full.begin() + long(size));
        const auto tags = readId3v2Tag(prefix.data(), prefix.size());
        if (tags) {
            EXPECT_LE(tags->title.size() + tags->artist.size() + tags->comment.size(), 2 * size);
        }
    }
    for (std::size_t at = 0; at < full.size(); ++at) {
        for (int value : {0x00, 0x7F, 0x80, 0xFF}) {
            Bytes changed(full.begin(), full.end());
            changed[at] = std::uint8_t(value);
            const auto tags = readId3v2Tag(changed.data(), changed.size());
            if (tags) {
                EXPECT_LE(tags->title.size(), 2 * full.size());
            }
        }
    }
}

// A RIFF/WAVE file of the given chunks after "fmt " and a tiny "data".
std::string wave(const std::string& chunksBefore, const std::string& chunksAfter, const char* kind = "RIFF")
{
    const std::string fmt = "fmt " + le32(16) + std::string("\x01\x00\x01\x00\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00", 16);
    const std::string body = "WAVE" + fmt + chunksBefore + "data" + le32(4) + std::string(4, '\x01') + chunksAfter;
    return kind + le32(std::uint32_t(body.size())) + body;
}

std::string chunk(const std::string& id, const std::string& body, bool pad = true)
{
    return id + le32(std::uint32_t(body.size())) + body + (pad && body.size() % 2 ? std::string(1, '\0') : "");
}

std::string infoList(const std::vector<std::pair<std::string, std::string>>& texts, bool pad = true)
{
    std::string body = "INFO";
    for (const auto& [id, text] : texts)
        body += chunk(id, text + std::string(1, '\0'), pad);
    return chunk("LIST", body, pad);
}

std::optional<RiffTags> riff(const std::string& file)
{
    return readRiffTags(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
}

TEST(RiffTags, ListInfoReadInFullHoweverLongItsTexts)
{
    const std::string longTitle(4000, 'T');
    const auto tags = riff(wave(infoList({{"INAM", longTitle}, {"IART", "Artista"}, {"IPRD", "Disco"},
                                          {"ICRD", "2004"}, {"ITRK", "5"}, {"IGNR", "Jazz"}, {"ICMT", "Comentario"}}),
                                ""));
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->listInfo.title, longTitle);
    EXPECT_EQ(tags->listInfo.artist, "Artista");
    EXPECT_EQ(tags->listInfo.album, "Disco");
    EXPECT_EQ(tags->listInfo.year, "2004");
    EXPECT_EQ(tags->listInfo.track, "5");
    EXPECT_EQ(tags->listInfo.genre, "Jazz");
    EXPECT_EQ(tags->listInfo.comment, "Comentario") << "the text after the long one too";
    EXPECT_FALSE(tags->id3);
}

TEST(RiffTags, Id3ChunkAfterTheDataWinsFieldByField)
{
    // What mutagen and other taggers leave: the LIST/INFO chunk a recorder wrote before the
    // audio, the "id3 " chunk a tagger added after it.
    const std::string id3 = tag(4, frame24("TIT2", "\x03" "Nuevo t\xC3\xADtulo") + frame24("TCON", "\x03" "Pop"), 0, 64);
    for (const char* id : {"id3 ", "ID3 "}) {
        const auto tags =
            riff(wave(infoList({{"INAM", "Viejo"}, {"IART", "Artista"}, {"ICMT", "nota"}}), chunk(id, id3)));
        ASSERT_TRUE(tags) << id;
        ASSERT_TRUE(tags->id3) << id;
        const AudioTags merged = tags->merged();
        EXPECT_EQ(merged.title, "Nuevo título") << id;
        EXPECT_EQ(merged.artist, "Artista") << "kept from LIST/INFO where the tag has none";
        EXPECT_EQ(merged.genre, "Pop");
        EXPECT_EQ(merged.comment, "nota");
    }
}

TEST(RiffTags, ChunksAsCarelessWritersLeaveThem)
{
    const std::string id3 = tag(3, frame23("TIT2", latin("t")));
    // Texts of odd length without their pad bytes in a LIST chunk of odd length without its
    // own, then the tag.
    auto tags = riff(wave(infoList({{"IART", "Impar."}, {"ICMT", "uno"}}, false), chunk("id3 ", id3, false)));
    ASSERT_TRUE(tags);
    EXPECT_EQ(tags->listInfo.artist, "Impar.");
    EXPECT_EQ(tags->listInfo.comment, "uno");
    ASSERT_TRUE(tags->id3) << "found one byte before the padded place";
    EXPECT_EQ(tags->id3->title, "t");

    // A tag chunk cut off by the file's end gives what it holds.
    std::string file = wave("", chunk("id3 ", tag(3, frame23("TIT2", latin("entero")) + frame23("TPE1", latin("cortado")))));
    file.resize(file.size() - 3);
    tags = riff(file);
    ASSERT_TRUE(tags && tags->id3);
    EXPECT_EQ(tags->id3->title, "entero");
    EXPECT_EQ(tags->id3->artist, "");

    // A size of all ones claims four gigabytes: the walk stops at the file's end.
    file = wave(chunk("junk", ""), "");
    file.replace(file.find("junk") + 4, 4, le32(0xFFFFFFFFu));
    EXPECT_TRUE(riff(file));

    // RF64 with the data's size in ds64, the tag after it.
    std::string rf64 = wave(chunk("ds64", std::string(8, '\0') + le32(4) + le32(0) + std::string(8, '\0')),
                            chunk("id3 ", id3), "RF64");
    rf64.replace(rf64.find("data") + 4, 4, le32(0xFFFFFFFFu));
    tags = riff(rf64);
    ASSERT_TRUE(tags && tags->id3);
    EXPECT_EQ(tags->id3->title, "t");

    // A streaming writer's open "data" size: nothing after it is a chunk.
    std::string open = wave("", chunk("id3 ", id3));
    open.replace(open.find("data") + 4, 4, le32(0));
    tags = riff(open);
    ASSERT_TRUE(tags);
    EXPECT_FALSE(tags->id3);

    EXPECT_FALSE(riff("RIFX" + le32(4) + "WAVE"));
    EXPECT_FALSE(riff("OggS"));
}

// A chunk of odd or even size followed by `pad` where its size is odd: a pad byte of any value,
// or none (-1) as careless writers leave it.
std::string padded(const std::string& id, const std::string& body, int pad)
{
    return id + le32(std::uint32_t(body.size())) + body + (body.size() % 2 && pad >= 0 ? std::string(1, char(pad)) : "");
}

std::string infoPadded(const std::vector<std::pair<std::string, std::string>>& texts, int pad)
{
    std::string body = "INFO";
    for (const auto& [id, text] : texts)
        body += padded(id, text + std::string(1, '\0'), pad);
    return padded("LIST", body, pad);
}

// A wave() whose "data" chunk holds `dataBytes` bytes, then `after`.
std::string waveWithData(const std::string& before, std::size_t dataBytes, int pad, const std::string& after)
{
    const std::string fmt = "fmt " + le32(16) + std::string("\x01\x00\x01\x00\x40\x1F\x00\x00\x40\x1F\x00\x00\x01\x00\x08\x00", 16);
    const std::string body = "WAVE" + fmt + before + padded("data", std::string(dataBytes, '\x80'), pad) + after;
    return "RIFF" + le32(std::uint32_t(body.size())) + body;
}

struct PadCase {
    const char* name;
    int pad;            // the byte after each chunk of odd size; -1: none
    std::size_t tagPadding; // zeros in the ID3v2 tag, which set the low byte of its chunk's size
};

// Every chunk after one of odd size is found, whatever its pad byte holds or where it is left
// out, and whatever the next chunk's size looks like from one byte off.
TEST(RiffTags, ChunksAfterAnOddOneAreFoundWithTheirPadByteOrWithout)
{
    constexpr std::size_t kTagBytes = 22; // the tag's header and its one frame
    const PadCase cases[] = {
        {"pad_zero", 0, 0},
        {"pad_x", 'x', 0},
        {"pad_space", ' ', 0},
        {"pad_x_printable_size", 'x', 'A' - kTagBytes},
        {"no_pad", -1, 0},
        // One byte on from where the next chunk starts, its id's last three letters and the low
        // byte of its size read as an id ("d3 A").
        {"no_pad_printable_size", -1, 'A' - kTagBytes},
        {"no_pad_size_of_a_space", -1, ' ' - kTagBytes},
    };
    for (const PadCase& c : cases) {
        const std::string id3 = tag(3, frame23("TIT2", latin("t")), 0, c.tagPadding);
        // An odd "junk" before the audio, a LIST with odd texts, odd audio, the tag after it.
        const std::string file =
            waveWithData(padded("junk", "abc", c.pad) + infoPadded({{"IART", "Impar"}, {"ICMT", "uno1"}}, c.pad), 7,
                         c.pad, padded("id3 ", id3, c.pad));
        SCOPED_TRACE(c.name);
        const auto tags = riff(file);
        const auto layout = readWavLayout(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
        EXPECT_TRUE(layout && layout->dataBytes == 7u && file.compare(layout->dataOffset - 8, 4, "data") == 0)
            << "the audio found";
        if (!tags) {
            ADD_FAILURE() << "no RIFF tags";
            continue;
        }
        EXPECT_EQ(tags->listInfo.artist, "Impar");
        EXPECT_EQ(tags->listInfo.comment, "uno1");
        EXPECT_TRUE(tags->id3) << "the tag after the audio";
        EXPECT_EQ(tags->id3 ? tags->id3->title : "", "t");
    }
}

// A file of `head`, then `fillBytes` bytes that repeat `fill`, then `tail`, made as it is read:
// gigabytes of it cost no memory.
struct GeneratedFile {
    std::string head;
    std::uint64_t fillBytes = 0;
    std::string fill;
    std::string tail;

    std::uint64_t size() const { return head.size() + fillBytes + tail.size(); }
    ByteReader reader() const
    {
        return [this](std::uint64_t offset, std::uint8_t* out, std::size_t count) {
            std::size_t n = 0;
            while (n < count && offset + n < size()) {
                const std::uint64_t at = offset + n;
                std::size_t run = 1;
                if (at < head.size()) {
                    out[n] = std::uint8_t(head[at]);
                } else if (at - head.size() < fillBytes) {
                    // The rest of the fill, a whole repeat at a time.
                    const std::uint64_t inFill = at - head.size();
                    const std::size_t from = static_cast<std::size_t>(inFill % fill.size());
                    run = static_cast<std::size_t>(std::min<std::uint64_t>(
                        {fill.size() - from, fillBytes - inFill, std::uint64_t(count - n)}));
                    std::memcpy(out + n, fill.data() + from, run);
                } else {
                    out[n] = std::uint8_t(tail[at - head.size() - fillBytes]);
                }
                n += run;
            }
            return n;
        };
    }
};

// A WAV whose LIST/INFO chunk holds a comment of `commentBytes` made of `fill`, and a text after it.
GeneratedFile hugeComment(std::uint64_t commentBytes, const std::string& fill)
{
    GeneratedFile file;
    const std::string artist = chunk("IART", std::string("Artista") + '\0');
    const std::uint64_t listBytes = 4 + 8 + commentBytes + artist.size();
    const std::string afterList = "data" + le32(4) + std::string(4, '\x01');
    const std::uint64_t riffBytes = 4 + 24 + 8 + listBytes + afterList.size();
    const std::string fmt = "fmt " + le32(16) + std::string("\x01\x00\x01\x00\x44\xAC\x00\x00\x88\x58\x01\x00\x02\x00\x10\x00", 16);
    file.head = "RIFF" + le32(std::uint32_t(riffBytes)) + "WAVE" + fmt + "LIST" + le32(std::uint32_t(listBytes)) +
                "INFO" + "ICMT" + le32(std::uint32_t(commentBytes));
    file.fillBytes = commentBytes;
    // The same bytes, in runs long enough to be copied quickly.
    for (std::size_t i = 0; i < 65536 / fill.size(); ++i)
        file.fill += fill;
    file.tail = artist + afterList;
    return file;
}

bool validUtf8(const std::string& text)
{
    return utf8TagText(text) == text;
}

// A comment of a gigabyte keeps its first kMaxTagChunkBytes, which the cut names, and the texts
// after it are still read.
TEST(RiffTags, ATextTooLongToKeepIsCutAndNamed)
{
    constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;
    struct Row {
        const char* why;
        std::string fill;
        std::size_t kept; // of the comment
    };
    const Row rows[] = {
        {"plain letters", "c", kMaxTagChunkBytes},
        {"three-byte characters, cut in one", "\xE2\x82\xAC", kMaxTagChunkBytes - 1},
    };
    for (const Row& row : rows) {
        const GeneratedFile file = hugeComment(kGiB, row.fill);
        const auto tags = readRiffTags(file.reader(), file.size());
        ASSERT_TRUE(tags) << row.why;
        EXPECT_EQ(tags->listInfo.comment.size(), row.kept) << row.why;
        EXPECT_TRUE(validUtf8(tags->listInfo.comment)) << row.why << ": still UTF-8, not taken for Latin-1";
        EXPECT_EQ(tags->listInfo.artist, "Artista") << row.why << ": the text after it";
        ASSERT_EQ(tags->cut.size(), 1u) << row.why;
        EXPECT_EQ(tags->cut[0].field, "comentario (ICMT)");
        EXPECT_EQ(tags->cut[0].bytes, kGiB);
        EXPECT_EQ(tags->cut[0].keptBytes, row.kept);
        EXPECT_EQ(tags->cutKept().size(), 1u);
    }
    // Where the ID3v2 tag holds a comment of its own, the cut one is not what the MP3 gets.
    GeneratedFile file = hugeComment(kGiB, "c");
    file.tail += chunk("id3 ", tag(3, frame23("COMM", std::string("\0spa\0", 5) + "corto")));
    const auto tags = readRiffTags(file.reader(), file.size());
    ASSERT_TRUE(tags && tags->id3);
    EXPECT_EQ(tags->merged().comment, "corto");
    EXPECT_EQ(tags->cut.size(), 1u);
    EXPECT_TRUE(tags->cutKept().empty());

    // A long chunk whose text ends early holds nothing more to keep: no cut.
    const GeneratedFile ended = hugeComment(kGiB, std::string("fin") + '\0');
    const auto endedTags = readRiffTags(ended.reader(), ended.size());
    ASSERT_TRUE(endedTags);
    EXPECT_EQ(endedTags->listInfo.comment, "fin");
    EXPECT_TRUE(endedTags->cut.empty());
}

} // namespace
