// Nuxa.exe on the files of a real music library, each made at test time by Debian's own tools
// (ffmpeg, flac, opusenc, wavpack, lame) and tagged by mutagen as taggers write them: each
// encoded to its input's length, its tags and cover read back from the MP3 by mutagen and ffprobe.
// Then an album folder's cover, a video's soundtrack, and inputs that are damaged or lie.
#include "encoder_support.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace {

using namespace nuxa::encoder::testing;

// Length in seconds of the tone behind every row. For example, 3.0 × 44100 gives an expected
// 132300 frames, and 3.0 × 48000 gives 144000 for the Opus rows. The "-t", "3" in ffmpegVideo
// matches it.
constexpr double kSeconds = 3.0;

// The MP3's ID3v2 frames as mutagen reads them: "ID[:description]" to its text (a picture's:
// MIME, type, description, size and MD5, tab-separated); several of one kind joined by "|".
std::map<std::string, std::string> id3Of(const std::string& mp3)
{
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void. A failed read still yields whatever lines were printed.
    const RunResult r = run({MUTAGEN_PYTHON, ID3_READ_PY, mp3});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::map<std::string, std::string> frames;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // A line without a tab becomes a key with an empty value, since substr(0, npos) keeps the
        // whole line.
        const std::size_t tab = line.find('\t');
        const std::string key = line.substr(0, tab);
        const std::string value = tab == std::string::npos ? std::string() : line.substr(tab + 1);
        // Since C++17 the right side of an assignment is evaluated before the left, so count()
        // sees the map before frames[key] inserts the key. Two "APIC" lines "a" and "b" end up as
        // "a|b", in the order printed.
        frames[key] = frames.count(key) ? frames[key] + "|" + value : value;
    }
    return frames;
}

std::string md5Of(const std::string& path)
{
    // The hex MD5 of a file's bytes, computed by the same Python that runs mutagen. It is compared
    // against the MD5 field of the reader's picture lines.
    const RunResult r = run({MUTAGEN_PYTHON, "-c",
                             "import hashlib,sys; print(hashlib.md5(open(sys.argv[1],'rb').read()).hexdigest())", path});
    // Only the first output line is kept, which drops print's trailing newline.
    return r.out.substr(0, r.out.find('\n'));
}

// A small JPEG and PNG made by ImageMagick: real pictures, as a tagger would embed them.
void makePictures(const TempDir& dir)
{
    // The front-cover JPEG, whose bytes are later found by MD5 inside APIC frames. It is also the
    // source of the folder-cover copies.
    ASSERT_EQ(run({CONVERT_EXE, "-size", "40x30", "gradient:red-blue", dir.file("portada.jpg")}).exitCode, 0);
    // The PNG that serves as the back cover in the table, and as an input's own picture in
    // FolderCover.
    ASSERT_EQ(run({CONVERT_EXE, "-size", "16x16", "xc:green", dir.file("contra.png")}).exitCode, 0);
}

// How each file of the table is made from the tone "entrada.wav" in `dir`.
using Maker = std::vector<std::string> (*)(const TempDir& dir, const std::string& out);

// `codec` is taken by value and spliced between the input and the output, so ffmpeg applies those
// options to the output. "-nostdin" keeps ffmpeg off the terminal, and "-y" overwrites an existing
// file.
std::vector<std::string> ffmpegAudio(const TempDir& dir, const std::string& out, std::vector<std::string> codec)
{
    std::vector<std::string> argv{FFMPEG_EXE, "-nostdin", "-loglevel", "error", "-y", "-i", dir.file("entrada.wav")};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(out);
    return argv;
}

// A video: a few frames of colour beside the tone, as long as it, and the container's own tags.
std::vector<std::string> ffmpegVideo(const TempDir& dir, const std::string& out, std::vector<std::string> codecs)
{
    // Input 0 is a 32×32 navy colour source at 5 fps for 3 s, and input 1 is the tone. The two
    // -metadata options set container-level title and artist, which expectTags expects as TIT2 and
    // TPE1 for ByContainer rows.
    std::vector<std::string> argv{FFMPEG_EXE, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-t", "3",
                                  "-i", "color=c=navy:s=32x32:r=5", "-i", dir.file("entrada.wav"),
                                  "-metadata", "title=Banda sonora", "-metadata", "artist=Director"};
    argv.insert(argv.end(), codecs.begin(), codecs.end());
    argv.push_back(out);
    return argv;
}

// How a row's file holds its tags: none; as mutagen writes them (with its pictures); as ffmpeg
// writes the container's own texts, and with those a cover attached as mkvmerge attaches one.
enum class Tagged { No, ByMutagen, ByContainer, ByContainerWithCover };

// One row of the format table. It describes how the input is made and what the encoder must report
// and produce from it.
struct FormatRow {
    const char* name;
    const char* file;
    Maker make;
    const char* shown;       // how the encoder names what it reads
    int rate;                // the decoded MP3's rate
    // The allowed difference in decoded frames. For mp2 at 44100 Hz, |frames − 132300| must be at
    // most 1152.
    long tolerance;          // 0: exactly the input's length (a gapless source)
    Tagged tagged;
    bool ownTag;             // the format keeps a tag of any name ("MI_ETIQUETA")
    bool backCover;          // the format keeps a second picture with its type and description
};

// gtest calls this to name a failing parameter, instead of dumping the struct's bytes.
void PrintTo(const FormatRow& row, std::ostream* os)
{
    *os << row.name;
}

// Rows may share a file name such as "a.m4a", because each test run gets its own TempDir. `shown`
// is searched for as a substring of stderr, so a prefix like the AVI row's also matches.
const FormatRow kFormats[] = {
    {"m4a_aac", "a.m4a", [](const TempDir& d, const std::string& o) { return ffmpegAudio(d, o, {"-c:a", "aac", "-b:a", "160k"}); },
     "(MP4, AAC, 44100 Hz, estéreo)", 44100, 0, Tagged::ByMutagen, true, false},
    {"m4a_alac", "a.m4a", [](const TempDir& d, const std::string& o) { return ffmpegAudio(d, o, {"-c:a", "alac"}); },
     "(MP4, ALAC, 44100 Hz, estéreo)", 44100, 0, Tagged::ByMutagen, true, false},
    {"wma", "a.wma", [](const TempDir& d, const std::string& o) { return ffmpegAudio(d, o, {"-c:a", "wmav2"}); },
     "(ASF, WMA, 44100 Hz, estéreo)", 44100, 4096, Tagged::ByMutagen, false, false},
    {"wavpack", "a.wv",
     [](const TempDir& d, const std::string& o) {
         return std::vector<std::string>{WAVPACK_EXE, "-q", "-y", d.file("entrada.wav"), "-o", o};
     },
     "(WavPack, WavPack, 44100 Hz, estéreo)", 44100, 0, Tagged::ByMutagen, true, false},
    {"tta", "a.tta", [](const TempDir& d, const std::string& o) { return ffmpegAudio(d, o, {"-c:a", "tta"}); },
     "(TTA, TTA, 44100 Hz, estéreo)", 44100, 0, Tagged::ByMutagen, true, true},
    {"mp3", "a.mp3",
     [](const TempDir& d, const std::string& o) {
         return std::vector<std::string>{LAME_EXE, "--quiet", "-V", "2", d.file("entrada.wav"), o};
     },
     "(MPEG, MP3, 44100 Hz, estéreo)", 44100, 0, Tagged::ByMutagen, true, true},
    {"mp2", "a.mp2", [](const TempDir& d, const std::string& o) { return ffmpegAudio(d, o, {"-c:a", "mp2"}); },
     "(MPEG, MP2, 44100 Hz, estéreo)", 44100, 1152, Tagged::No, false, false},
    {"aac_adts", "a.aac", [](const TempDir& d, const std::string& o) { return ffmpegAudio(d, o, {"-c:a", "aac"}); },
     "(ADTS, AAC, 44100 Hz, estéreo)", 44100, 2048, Tagged::No, false, false},
    {"flac", "a.flac",
     [](const TempDir& d, const std::string& o) {
         return std::vector<std::string>{FLAC_EXE, "-s", "-f", d.file("entrada.wav"), "-o", o};
     },
     "(FLAC, PCM de 16 bits, 44100 Hz, estéreo)", 44100, 0, Tagged::ByMutagen, true, true},
    {"opus", "a.opus",
     [](const TempDir& d, const std::string& o) {
         return std::vector<std::string>{OPUSENC_EXE, "--quiet", d.file("entrada.wav"), o};
     },
     "(Ogg, Opus, 48000 Hz, estéreo)", 48000, 0, Tagged::ByMutagen, true, true},
    {"vorbis", "a.ogg", [](const TempDir& d, const std::string& o) { return ffmpegAudio(d, o, {"-c:a", "libvorbis"}); },
     "(Ogg, Vorbis, 44100 Hz, estéreo)", 44100, 0, Tagged::ByMutagen, true, true},
    {"mka_flac", "a.mka",
     [](const TempDir& d, const std::string& o) {
         // Its cover as mkvmerge keeps one: an attachment named "cover.jpg".
         return ffmpegAudio(d, o, {"-attach", d.file("portada.jpg"), "-metadata:s:t", "mimetype=image/jpeg",
                                   "-metadata:s:t", "filename=cover.jpg", "-c:a", "flac", "-metadata",
                                   "title=Banda sonora", "-metadata", "artist=Director"});
     },
     "(Matroska, FLAC, 44100 Hz, estéreo)", 44100, 0, Tagged::ByContainerWithCover, false, false},
    {"mp4_video", "v.mp4",
     [](const TempDir& d, const std::string& o) { return ffmpegVideo(d, o, {"-c:v", "mpeg4", "-c:a", "aac"}); },
     "(MP4, AAC, 44100 Hz, estéreo)", 44100, 0, Tagged::ByContainer, false, false},
    {"mov_video", "v.mov",
     [](const TempDir& d, const std::string& o) { return ffmpegVideo(d, o, {"-c:v", "mpeg4", "-c:a", "alac"}); },
     "(MP4, ALAC, 44100 Hz, estéreo)", 44100, 0, Tagged::ByContainer, false, false},
    {"mkv_video", "v.mkv",
     [](const TempDir& d, const std::string& o) { return ffmpegVideo(d, o, {"-c:v", "mpeg4", "-c:a", "flac"}); },
     "(Matroska, FLAC, 44100 Hz, estéreo)", 44100, 0, Tagged::ByContainer, false, false},
    {"webm_video", "v.webm",
     [](const TempDir& d, const std::string& o) { return ffmpegVideo(d, o, {"-c:v", "libvpx", "-c:a", "libopus"}); },
     "(Matroska, Opus, 48000 Hz, estéreo)", 48000, 0, Tagged::ByContainer, false, false},
    {"avi_video", "v.avi",
     [](const TempDir& d, const std::string& o) { return ffmpegVideo(d, o, {"-c:v", "mpeg4", "-c:a", "pcm_s16le"}); },
     "(AVI, PCM de 16 bits", 44100, 0, Tagged::ByContainer, false, false},
};

// Empty fixture. Each test instance reads its FormatRow through GetParam().
class Formats : public ::testing::TestWithParam<FormatRow> {};

// Checks the MP3's tags against what the row's input carried. Container-tagged rows only need
// title, artist and, where present, the cover. Mutagen-tagged rows need the whole set below, no
// duplicates, a fresh ReplayGain and the pictures in order.
void expectTags(const FormatRow& row, const std::map<std::string, std::string>& id3, const TempDir& dir)
{
    // A "none" entry is treated as a missing tag. ASSERT returns from this helper only.
    ASSERT_EQ(id3.count("none"), 0u);
    // at() throws std::out_of_range when the key is absent, which gtest reports as a failure of
    // the test.
    EXPECT_EQ(id3.at("version"), "2.3");
    if (row.tagged == Tagged::ByContainer || row.tagged == Tagged::ByContainerWithCover) {
        EXPECT_EQ(id3.count("TIT2") ? id3.at("TIT2") : "", "Banda sonora");
        EXPECT_EQ(id3.count("TPE1") ? id3.at("TPE1") : "", "Director");
        if (row.tagged == Tagged::ByContainerWithCover) {
            // The first 13 characters are MIME, tab, picture type 3 (front cover in ID3), tab. The
            // type-4 check below is the back cover.
            EXPECT_EQ(id3.count("APIC") ? id3.at("APIC").substr(0, 13) : "", "image/jpeg\t3\t");
            EXPECT_NE(id3.count("APIC") ? id3.at("APIC").find(md5Of(dir.file("portada.jpg"))) : std::string::npos,
                      std::string::npos);
        }
        // The early return keeps container rows out of the mutagen expectations that follow.
        return;
    }
    // The frames the mutagen tagging gives every ByMutagen input. The Cyrillic, CJK and Greek
    // texts check that non-Latin text survives into ID3. "COMM:" is a comment with an empty
    // description.
    const std::map<std::string, std::string> expected{
        {"TIT2", "Canción del año"}, {"TPE1", "Вера Брежнева 歌手"}, {"TALB", "Ελληνικά"},
        {"TPE2", "Varios artistas"}, {"TYER", "2021"},              {"TRCK", "3/12"},
        {"TPOS", "1/2"},             {"TCON", "Flamenco"},          {"TCOM", "Compositor Ñ"},
        {"COMM:", "grabado en directo"},
        {"TXXX:MusicBrainz Album Id", "9b7f1e3e-0f6c-4a4e-9b1e-2d0f6a3c1b2a"}};
    for (const auto& [frame, text] : expected)
        EXPECT_EQ(id3.count(frame) ? id3.at(frame) : "(ninguno)", text) << frame;
    if (row.ownTag) {
        EXPECT_EQ(id3.count("TXXX:MI_ETIQUETA") ? id3.at("TXXX:MI_ETIQUETA") : "", "valor propio");
    }
    // Each tag once, under Picard's name: none again under another reader's name for it.
    std::vector<std::string> userTexts;
    // std::map iterates in sorted key order, so userTexts comes out sorted.
    for (const auto& [frame, text] : id3) {
        if (frame.rfind("TXXX:", 0) == 0)
            userTexts.push_back(frame);
    }
    std::vector<std::string> expectedTexts{"TXXX:MusicBrainz Album Id", "TXXX:REPLAYGAIN_TRACK_GAIN",
                                           "TXXX:REPLAYGAIN_TRACK_PEAK"};
    // "TXXX:MI_ETIQUETA" sorts first because 'I' (0x49) precedes 'u' (0x75). Inserting it at the
    // front keeps the vector in the order the map yields.
    if (row.ownTag)
        expectedTexts.insert(expectedTexts.begin(), "TXXX:MI_ETIQUETA");
    EXPECT_EQ(userTexts, expectedTexts);
    // Ours, measured on the MP3, not the input's -9.99 dB.
    ASSERT_EQ(id3.count("TXXX:REPLAYGAIN_TRACK_GAIN"), 1u);
    // Duplicates are joined with '|' by id3Of, so no '|' means exactly one gain frame.
    EXPECT_EQ(id3.at("TXXX:REPLAYGAIN_TRACK_GAIN").find('|'), std::string::npos);
    EXPECT_NE(id3.at("TXXX:REPLAYGAIN_TRACK_GAIN"), "-9.99 dB");
    // The cover's bytes as they were, the front cover first.
    ASSERT_EQ(id3.count("APIC"), 1u) << "no picture";
    const std::string front = "image/jpeg\t3\t";
    EXPECT_EQ(id3.at("APIC").substr(0, front.size()), front) << id3.at("APIC");
    // The JPEG's MD5 must appear somewhere in the joined APIC text, which shows the bytes were
    // carried unchanged.
    EXPECT_NE(id3.at("APIC").find(md5Of(dir.file("portada.jpg"))), std::string::npos);
    if (row.backCover) {
        // The leading '|' requires the PNG to be a later picture rather than the first. Its
        // description with "ñ" checks that non-ASCII descriptions survive.
        EXPECT_NE(id3.at("APIC").find("|image/png\t4\tContraportada ñ\t"), std::string::npos) << id3.at("APIC");
        EXPECT_NE(id3.at("APIC").find(md5Of(dir.file("contra.png"))), std::string::npos);
    }
}

// ffprobe, apart from mutagen, finds the MP3's stream and the cover as an attached picture.
void expectProbed(const std::string& mp3, bool cover)
{
    // Prints one CSV line per stream: codec name, then the attached_pic flag. "-v error" keeps
    // stderr to errors only.
    const RunResult r = run({FFPROBE_EXE, "-v", "error", "-show_entries", "stream=codec_name:stream_disposition=attached_pic",
                             "-of", "csv=p=0", mp3});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The audio must be stream 0, so the picture stream, if any, comes after it.
    EXPECT_EQ(r.out.substr(0, 4), "mp3,") << r.out;
    // With cover false this requires that no JPEG stream is flagged as an attached picture.
    EXPECT_EQ(r.out.find("mjpeg,1") != std::string::npos, cover) << r.out;
}

// For each row: make the tone and pictures, build the input with the row's tool, tag it if the row
// says mutagen tags it, then encode twice and check length, rate, tone, tags and cover on each
// MP3.
TEST_P(Formats, EncodeToTheInputsLengthWithTagsAndCover)
{
    const FormatRow& row = GetParam();
    TempDir dir;
    writeToneWav(dir.file("entrada.wav"), {2, 44100, 0, kSeconds});
    makePictures(dir);
    const std::string input = dir.file(row.file);
    const RunResult made = run(row.make(dir, input));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    // Only mutagen rows are tagged here. Container rows got their tags from ffmpeg in row.make,
    // and untagged rows stay bare. The PNG path is passed only to formats that keep a back cover.
    if (row.tagged == Tagged::ByMutagen) {
        std::vector<std::string> tagger{MUTAGEN_PYTHON, TAG_INPUT_PY, input, dir.file("portada.jpg")};
        if (row.backCover)
            tagger.push_back(dir.file("contra.png"));
        const RunResult tagged = run(tagger);
        ASSERT_EQ(tagged.exitCode, 0) << tagged.err;
    }
    // The same input is encoded with 1 and with 4 threads into separate files. Each must pass
    // every check, and SCOPED_TRACE labels failures with the thread count.
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        const std::string mp3 = dir.file(std::string("salida") + threads + ".mp3");
        const RunResult r = runEncoder({"-b", "160", "-m", "s", "--threads", threads, input, mp3});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The encoder's stderr must contain its description of the input's container, codec, rate
        // and channels.
        EXPECT_NE(r.err.find(row.shown), std::string::npos) << r.err;
        const Decoded decoded = decodeWithMpg123(mp3, dir.file("dec.wav"));
        ASSERT_TRUE(decoded.ok) << decoded.errors;
        EXPECT_EQ(decoded.rate, row.rate);
        // Expected frames at the decoded rate. For example, Opus: 3.0 × 48000 = 144000.
        const long expected = static_cast<long>(kSeconds * row.rate);
        EXPECT_LE(std::labs(static_cast<long>(decoded.frames()) - expected), row.tolerance)
            << decoded.frames() << " frames for " << expected;
        // Each channel's tone level, measured at that channel's frequency in kToneHz, must be
        // within 20% of its kToneLevel.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_NEAR(toneAmplitude(decoded.samples, 2, ch, row.rate, kToneHz[ch]), kToneLevel[ch],
                        0.2 * kToneLevel[ch]);
        if (row.tagged != Tagged::No) {
            expectTags(row, id3Of(mp3), dir);
            // Mutagen rows and the mka row carry a cover, so ffprobe must see it. Plain container
            // rows must show none.
            expectProbed(mp3, row.tagged == Tagged::ByMutagen || row.tagged == Tagged::ByContainerWithCover);
        }
    }
}

// Test names come from row.name. gtest accepts only letters, digits and underscores there, and
// each name must be unique.
INSTANTIATE_TEST_SUITE_P(Table, Formats, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatRow>& param) { return std::string(param.param.name); });

// An album folder's cover, for inputs that hold none: "Cover.JPG" before "folder.png", in any
// letter case; an input that holds a picture keeps its own.
TEST(FolderCover, GoesToInputsWithoutAPictureOfTheirOwn)
{
    // A one-second FLAC with no tags or pictures beside two folder pictures. The first encode must
    // take the folder's JPEG, and after tagging, the second must keep the track's own PNG.
    TempDir dir;
    makePictures(dir);
    writeToneWav(dir.file("entrada.wav"), {2, 44100, 0, 1.0});
    ASSERT_EQ(run({FLAC_EXE, "-s", "-f", dir.file("entrada.wav"), "-o", dir.file("pista.flac")}).exitCode, 0);
    // Byte copies under folder-cover names, so their MD5s equal those of the originals.
    writeFile(dir.file("Cover.JPG"), readFile(dir.file("portada.jpg")));
    writeFile(dir.file("folder.png"), readFile(dir.file("contra.png")));
    ASSERT_EQ(runEncoder({dir.file("pista.flac"), dir.file("pista.mp3")}).exitCode, 0);
    auto id3 = id3Of(dir.file("pista.mp3"));
    ASSERT_EQ(id3.count("APIC"), 1u);
    // The exact picture line: JPEG, front cover, empty description, the file's byte count and its
    // MD5.
    EXPECT_EQ(id3.at("APIC"), "image/jpeg\t3\t\t" + std::to_string(readFile(dir.file("portada.jpg")).size()) + "\t" +
                                  md5Of(dir.file("portada.jpg")));

    // The tagging script is given the PNG as the track's own picture. Cover.JPG and folder.png
    // remain beside it.
    ASSERT_EQ(run({MUTAGEN_PYTHON, TAG_INPUT_PY, dir.file("pista.flac"), dir.file("contra.png")}).exitCode, 0);
    ASSERT_EQ(runEncoder({dir.file("pista.flac"), dir.file("propia.mp3")}).exitCode, 0);
    id3 = id3Of(dir.file("propia.mp3"));
    ASSERT_EQ(id3.count("APIC"), 1u);
    // Only one APIC is allowed, and it must be the PNG, so the folder JPEG is not added alongside.
    EXPECT_NE(id3.at("APIC").find(md5Of(dir.file("contra.png"))), std::string::npos) << "its own, not the folder's";
}

} // namespace

namespace {

// Inputs that are damaged, lie about themselves or hold pictures too large to carry: each is
// encoded whole with its warning, or refused with its reason in Spanish and nothing left behind,
// in memory that does not grow with what the file claims.
struct BadInput {
    // Used as the test's name suffix and in failure output.
    const char* name;
    std::string (*prepare)(const TempDir& dir); // returns the input's name
    // 0 means the input is encoded with a warning, and 1 means it is refused.
    int exitCode;
    // A substring that must appear in the encoder's stderr.
    const char* message;
    bool apic = false;      // the MP3 still carries a picture
};

void PrintTo(const BadInput& c, std::ostream* os)
{
    *os << c.name;
}

// Makes a two-second tone and encodes it with ffmpeg using `codec`. The tone is then removed so
// only the named input stays in `dir`. EXPECT is used because this helper returns a value.
std::string madeBy(const TempDir& dir, const std::string& name, std::vector<std::string> codec)
{
    writeToneWav(dir.file("tono.wav"), {2, 44100, 0, 2.0});
    std::vector<std::string> argv{FFMPEG_EXE, "-nostdin", "-loglevel", "error", "-y", "-i", dir.file("tono.wav")};
    argv.insert(argv.end(), codec.begin(), codec.end());
    argv.push_back(dir.file(name));
    EXPECT_EQ(run(argv).exitCode, 0);
    std::remove(dir.file("tono.wav").c_str());
    return dir.file(name);
}

// Truncates the file in place to its first half. For example, 10000 bytes become 5000. The path is
// returned for chaining.
std::string cutToHalf(const std::string& path)
{
    const std::string bytes = readFile(path);
    writeFile(path, bytes.substr(0, bytes.size() / 2));
    return path;
}

// A FLAC holding one picture of `bytes`, declared as `mime`.
std::string flacWithPicture(const TempDir& dir, const std::string& bytes, const char* mime)
{
    // The picture is added by mutagen with type 3 and the description "Enorme". Its bytes and
    // declared MIME are written as given, without checking that they agree. The arguments are the
    // FLAC, the bytes' file and the MIME.
    writeToneWav(dir.file("tono.wav"), {2, 44100, 0, 1.0});
    EXPECT_EQ(run({FLAC_EXE, "-s", "-f", dir.file("tono.wav"), "-o", dir.file("imagen.flac")}).exitCode, 0);
    std::remove(dir.file("tono.wav").c_str());
    writeFile(dir.file("imagen.bin"), bytes);
    const RunResult r = run({MUTAGEN_PYTHON, "-c", R"(import sys
from mutagen.flac import FLAC, Picture
f = FLAC(sys.argv[1]); p = Picture()
p.type, p.mime, p.desc, p.data = 3, sys.argv[3], "Enorme", open(sys.argv[2], "rb").read()
f.add_picture(p); f.save())", dir.file("imagen.flac"), dir.file("imagen.bin"), mime});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::remove(dir.file("imagen.bin").c_str());
    return dir.file("imagen.flac");
}

// Big-endian bytes of v. For example, 0xFFFFFFF0 becomes FF FF FF F0.
std::string be32(std::uint32_t v)
{
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Each row prepares its input in the test's TempDir and states the exit code and the stderr text
// expected from it.
const BadInput kBadInputs[] = {
    {"m4a_cut_with_its_index_at_the_end",
     [](const TempDir& d) { return cutToHalf(madeBy(d, "corte.m4a", {"-c:a", "aac"})); }, 1,
     "parece un archivo MP4 o M4A, pero está dañado o incompleto"},
    {"m4a_without_index",
     [](const TempDir& d) {
         // "+faststart" puts the moov index before the audio data, where it can be found and cut
         // out.
         const std::string path = madeBy(d, "sin.m4a", {"-c:a", "aac", "-movflags", "+faststart"});
         std::string bytes = readFile(path);
         // An MP4 atom starts with a 4-byte big-endian size, then its 4-byte name, so the atom
         // begins 4 bytes before "moov".
         const std::size_t at = bytes.find("moov") - 4; // the atom's size, then its name
         const std::uint32_t size = std::uint32_t(std::uint8_t(bytes[at])) << 24 |
                                    std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
                                    std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint8_t(bytes[at + 3]);
         // The atom's size includes its 8-byte header. Erasing `size` bytes from `at` removes the
         // index whole, leaving the audio data in place. For example, a size field of 00 00 01 2C
         // removes 300 bytes.
         writeFile(path, bytes.erase(at, size));
         return path;
     },
     1, "parece un archivo MP4 o M4A, pero está dañado o incompleto"},
    {"m4a_cut_with_its_index_in_front",
     [](const TempDir& d) { return cutToHalf(madeBy(d, "corte.m4a", {"-c:a", "aac", "-movflags", "+faststart"})); },
     0, "\" está incompleto: tiene "},
    {"wavpack_cut", [](const TempDir& d) { return cutToHalf(madeBy(d, "corte.wv", {"-c:a", "wavpack"})); }, 0,
     "\" está incompleto: tiene "},
    {"video_without_sound",
     [](const TempDir& d) {
         // A one-second video with no audio stream at all, which must be refused.
         EXPECT_EQ(run({FFMPEG_EXE, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-t", "1", "-i",
                        "color=c=red:s=32x32", "-c:v", "mpeg4", d.file("mudo.mp4")})
                       .exitCode,
                   0);
         return d.file("mudo.mp4");
     },
     1, "\" no tiene ninguna pista de audio"},
    {"sound_track_without_samples",
     [](const TempDir& d) {
         // Both inputs are mapped, but "-frames:a 0" writes the audio track with no frames, so a
         // track exists that holds no samples.
         EXPECT_EQ(run({FFMPEG_EXE, "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-t", "1", "-i",
                        "color=c=red:s=32x32", "-f", "lavfi", "-t", "1", "-i", "anullsrc=r=44100", "-map", "0", "-map",
                        "1", "-c:v", "mpeg4", "-c:a", "aac", "-frames:a", "0", d.file("vacio.mkv")})
                       .exitCode,
                   0);
         return d.file("vacio.mkv");
     },
     1, "\" no contiene muestras"},
    {"m4a_named_wav",
     [](const TempDir& d) {
         const std::string path = madeBy(d, "x.m4a", {"-c:a", "aac"});
         // The name says WAV but the bytes are MP4. The expected description shows that the
         // encoder reads the content and not the extension.
         std::rename(path.c_str(), d.file("en realidad.wav").c_str());
         return d.file("en realidad.wav");
     },
     0, "(MP4, AAC, 44100 Hz, estéreo)"},
    {"flac_named_m4a",
     [](const TempDir& d) {
         const std::string path = madeBy(d, "x.flac", {"-c:a", "flac"});
         std::rename(path.c_str(), d.file("en realidad.m4a").c_str());
         return d.file("en realidad.m4a");
     },
     0, "(FLAC, PCM de 16 bits, 44100 Hz, estéreo)"},
    {"text_named_m4a",
     [](const TempDir& d) {
         // Plain text under an audio extension, which must be refused as text.
         writeFile(d.file("notas.m4a"), "esto no es audio, son notas\n");
         return d.file("notas.m4a");
     },
     1, "no está en ningún formato de audio que lea el codificador: parece un archivo de texto"},
    {"picture_over_16_mib",
     [](const TempDir& d) {
         // Past what a FLAC picture block can hold: an MP3's ID3v2 tag.
         writeToneWav(d.file("tono.wav"), {2, 44100, 0, 1.0});
         // The 17 << 20 = 17825792 filler bytes plus a 3-byte JPEG start go into an ID3v2.3 APIC.
         // The encoder must skip that picture with a warning and still encode.
         EXPECT_EQ(run({LAME_EXE, "--quiet", d.file("tono.wav"), d.file("enorme.mp3")}).exitCode, 0);
         std::remove(d.file("tono.wav").c_str());
         const RunResult r = run({MUTAGEN_PYTHON, "-c", R"(import sys
from mutagen.id3 import ID3, APIC
t = ID3(); t.add(APIC(encoding=3, mime="image/jpeg", type=3, desc="Enorme", data=b"\xff\xd8\xff" + b"x" * (17 << 20)))
t.save(sys.argv[1], v2_version=3))", d.file("enorme.mp3")});
         EXPECT_EQ(r.exitCode, 0) << r.err;
         return d.file("enorme.mp3");
     },
     0, "Aviso: se omite la imagen \"Enorme\" de \""},
    {"picture_that_is_no_picture",
     [](const TempDir& d) { return flacWithPicture(d, "esto no es una imagen", "image/png"); }, 0,
     "no es una imagen JPEG, PNG ni GIF."},
    {"picture_claiming_4_gib",
     [](const TempDir& d) {
         writeToneWav(d.file("tono.wav"), {2, 44100, 0, 1.0});
         EXPECT_EQ(run({LAME_EXE, "--quiet", d.file("tono.wav"), d.file("audio.mp3")}).exitCode, 0);
         std::remove(d.file("tono.wav").c_str());
         // An APIC frame whose size field claims 0xFFFFFFF0 bytes while only a short body follows.
         const std::string frame = "APIC" + be32(0xFFFFFFF0u) + std::string(2, '\0') + "\0image/jpeg\0\x03\0" +
                                   "\xFF\xD8\xFF" + std::string(64, 'x');
         // "ID3", version 3.0 and no flags, built with an explicit length so the embedded zeros
         // are kept. The tag size uses 7 bits per byte, so the single low byte holding
         // frame.size() requires a frame under 128 bytes.
         const std::string tag = std::string("ID3\x03\0\0", 6) + std::string{0, 0, 0, char(frame.size())} + frame;
         // The forged tag is prepended to a real MP3, so the audio after it stays decodable.
         writeFile(d.file("miente.mp3"), tag + readFile(d.file("audio.mp3")));
         std::remove(d.file("audio.mp3").c_str());
         return d.file("miente.mp3");
     },
     0, "Aviso: se vuelve a codificar un archivo MP3"},
    {"folder_cover_that_is_no_picture",
     [](const TempDir& d) {
         // A "cover.jpg" that is not an image, beside a FLAC with no picture. The encoder must
         // warn naming it and still encode.
         writeFile(d.file("cover.jpg"), "no soy una imagen");
         return madeBy(d, "pista.flac", {"-c:a", "flac"});
     },
     0, "cover.jpg\": no es una imagen JPEG, PNG ni GIF."},
};

// Empty fixture. Each test instance reads its BadInput through GetParam().
class BadInputs : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputs, EncodeWholeOrAreRefusedWithTheirReasonLeavingNothing)
{
    const BadInput& c = GetParam();
    TempDir dir;
    const std::string input = c.prepare(dir);
    // Taken after prepare, so it already includes the input. A refusal must leave exactly this
    // listing, with no partial output.
    const std::vector<std::string> before = dir.names();
    const std::string output = dir.file("salida.mp3");
    // The peak memory measurement goes to medida.txt. That file is removed before any listing
    // comparison so it never counts as left behind.
    const RunResult r = runEncoderMeasured({"--threads", "4", input, output}, dir.file("medida.txt"));
    std::remove(dir.file("medida.txt").c_str());
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // A picture claimed or held in gigabytes is never all held: memory stays that of the encode.
    EXPECT_LT(r.peakKib, 200 * 1024) << "KiB";
    if (c.exitCode != 0) {
        // A refusal must come before any "Codificando" progress line is written.
        EXPECT_EQ(r.err.find("Codificando"), std::string::npos) << "refused before starting";
        EXPECT_EQ(dir.names(), before) << "nothing left behind";
        return;
    }
    // Accepted inputs must yield an MP3 that mpg123 decodes to at least one frame. The picture
    // count must match the row's apic flag.
    const Decoded decoded = decodeWithMpg123(output, dir.file("dec.wav"));
    ASSERT_TRUE(decoded.ok) << decoded.errors;
    EXPECT_GT(decoded.frames(), 0u);
    EXPECT_EQ(id3Of(output).count("APIC"), c.apic ? 1u : 0u);
}

// As for Formats, each row's name becomes the test name's suffix.
INSTANTIATE_TEST_SUITE_P(Table, BadInputs, ::testing::ValuesIn(kBadInputs),
                         [](const ::testing::TestParamInfo<BadInput>& param) { return std::string(param.param.name); });

} // namespace
