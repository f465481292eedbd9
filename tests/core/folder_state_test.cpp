/*
 * Checks that folderStateText and readFolderState carry the input and output folders back
 * unchanged, including empty folders and names with blanks or '=', and checks how the reader
 * treats foreign lines and CRLF ends.
 */
#include "settings/folder_state.h"

#include <gtest/gtest.h>

TEST(FolderState, RoundTripOfBothFoldersAndEither)
{
    for (const nuxa::FolderState& state : {nuxa::FolderState{"/home/ana/Música", "/home/ana/mp3 = nuevos"},
                                           nuxa::FolderState{"/solo/entrada", ""}, nuxa::FolderState{"", "/solo/salida"},
                                           nuxa::FolderState{"", ""}}) {
        const nuxa::FolderState read = nuxa::readFolderState(nuxa::folderStateText(state));
        EXPECT_EQ(read.input, state.input);
        EXPECT_EQ(read.output, state.output);
    }
    EXPECT_EQ(nuxa::folderStateText({"/a", "/b"}), "Entrada=/a\nSalida=/b\n");
}

TEST(FolderState, ForeignLinesCrLfAndBreaksInNames)
{
    // Lines with other names or without '=' are skipped, the CR of a CRLF is dropped, and the
    // later Entrada line wins, so input reads /z.
    const nuxa::FolderState read = nuxa::readFolderState("Otra=1\r\nsin igual\r\nEntrada=/x\r\nSalida=/y\nEntrada=/z");
    EXPECT_EQ(read.input, "/z");
    EXPECT_EQ(read.output, "/y");
    // A name with a line break would read back as another name and a stray line.
    EXPECT_EQ(nuxa::folderStateText({"/a\nSalida=/trampa", "/b"}), "Salida=/b\n");
    EXPECT_EQ(nuxa::readFolderState("").input, "");
}
