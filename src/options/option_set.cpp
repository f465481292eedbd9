/*
 * Fills in the fixed bitrate, frequency and list texts; the check boxes keep the defaults declared
 * in the struct.
 */
#include "options/option_set.h"

namespace nuxa {

OptionSet defaultOptions()
{
    OptionSet o;
    o.bitrate = "128";
    o.frequency = "48";
    o.channelMode = "J-Stereo";
    o.vbrQuality = "4";
    o.deemphasisMode = "n";
    return o;
}

} // namespace nuxa
