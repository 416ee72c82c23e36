// The one table every save and conversion goes through: which converter a source kind and
// a destination extension get, the refusal of a pair it has none for, and the save dialog
// it describes.
#include "convert/conversion_queue.h"
#include "convert/converter_table.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

namespace zorv::test {
namespace {

namespace fs = std::filesystem;

// All sources live in one temp dir under short bases: raw with .bin and .set, ds with .set and .1,
// b with .bpf, and e with its .epw and .epp pair. Which converter runs depends on the files found
// at the source base together with the destination's extension.
TEST(ConverterTable, EachSourceKindAndExtensionGetsItsConverterOrOneRefusal) {
    TempDir dir;
    auto base = [&](const char* name) { return (dir / name).string(); };
    writeFile(base("raw.bin"), "BIN");
    writeFile(base("raw.set"), "SET");
    writeFile(base("ds.set"), "SET");
    writeFile(base("ds.1"), "TETRODE");
    writeFile(base("b.bpf"), "BPF");
    writeFile(base("e.epw"), "EPW");
    writeFile(base("e.epp"), "EPP");
    const ConverterTable table = StandardConverters();

    // message is compared only for refused cases, and madeFile only when non-null, so a refused
    // case names no file.
    struct Case {
        const char* source;
        const char* destination;
        ConversionOutcome::Status status;
        std::string message;   // when refused
        const char* madeFile;  // when done
    } cases[] = {
        {"raw", "kept.bin", ConversionOutcome::Status::Done, "", "kept.bin"},
        {"raw", "other.dat", ConversionOutcome::Status::Done, "", "other.bin"},  // raw files by default
        {"raw", "x.BPF", ConversionOutcome::Status::Done, "", "x.BPF"},
        {"ds", "copy.set", ConversionOutcome::Status::Done, "", "copy.1"},
        {"ds", "copy2.xyz", ConversionOutcome::Status::Done, "", "copy2.1"},
        {"b", "x.set", ConversionOutcome::Status::Done, "", "x.bpf"},  // a BPF trial is copied, whatever the name
        {"b", "y.bpf", ConversionOutcome::Status::Done, "", "y.bpf"},
        {"e", "x.plx", ConversionOutcome::Status::Refused, "Conversion to .plx format is not available in this version.", nullptr},
        {"e", "kept.epw", ConversionOutcome::Status::Done, "", "kept.epp"},  // the pair (and its .set) copied
        {"e", "e.epw", ConversionOutcome::Status::Done, "", "e.epw"},        // onto itself: left as it is
    };
    // The cases cover several rules. An unknown extension gives a .bin for a raw source and a
    // copied .1 for a dataset. A BPF source is copied to .bpf whatever extension was asked for. An
    // .epw destination brings the .epp along with it. A destination equal to the source is left as
    // it is.
    for (const Case& c : cases) {
        ConversionRequest rq;
        rq.sourceBase = base(c.source);
        rq.destination = base(c.destination);
        // If a case renamed its source files, later cases with the same base would find nothing
        // left to convert.
        rq.current.RawRename = 0;  // copies, so every case finds the recording
        const ConversionOutcome out = table.Convert(rq);
        EXPECT_EQ(out.status, c.status) << c.destination;
        if (c.status != ConversionOutcome::Status::Done) {
            EXPECT_EQ(out.message, c.message);
        }
        if (c.madeFile) {
            EXPECT_TRUE(fs::exists(dir / c.madeFile)) << c.madeFile;
        }
    }
    // The contents show that the copies carry the source bytes. e.epw still holding EPW shows that
    // converting onto itself did not truncate the file.
    EXPECT_EQ(readFile(dir / "other.bin"), "BIN");
    EXPECT_EQ(readFile(dir / "y.bpf"), "BPF");
    EXPECT_EQ(readFile(dir / "e.epw"), "EPW");
    EXPECT_EQ(readFile(dir / "kept.epp"), "EPP");
}

// Only the file name appears in quotes; the folder is dropped.
TEST(ConverterTable, TheStatusLineNamesTheFileBeingMade) {
    EXPECT_EQ(ConversionStatusText("/d/rat1.bpf"), "Creating \"rat1.bpf\"...");
    EXPECT_EQ(ConversionStatusText("/d/rat1.plx"), "Creating \"rat1.plx\"...");
}

// The destination is the source's own .set, so a conversion that opened its target for writing
// before reading the source would empty it. Both the .set and the .1 must keep their bytes.
TEST(ConverterTable, SavingADatasetOntoItsOwnNameLeavesItWhole) {
    TempDir dir;
    writeFile(dir / "ds.set", "SET");
    writeFile(dir / "ds.1", "TETRODE");
    ConversionRequest rq;
    rq.sourceBase = (dir / "ds").string();
    rq.destination = (dir / "ds.set").string();
    ASSERT_TRUE(StandardConverters().Convert(rq).ok());
    EXPECT_EQ(readFile(dir / "ds.1"), "TETRODE");
    EXPECT_EQ(readFile(dir / "ds.set"), "SET");
}

// The filter alternates labels and patterns separated by '|'. A raw source offers four targets, a
// dataset two. The index matches the zero-based position of the extension passed last: plx is
// fourth in the raw list, giving 3. bin is absent from the dataset list, giving 0.
TEST(ConverterTable, TheSaveDialogListsTheTargetsOfTheSourceKind) {
    const ConverterTable table = StandardConverters();
    const FileDialogSpec raw = table.SaveDialog(DataKind::Raw, "/d/data", "/d/data", "plx");
    EXPECT_EQ(raw.title, "Save recorded data as...");
    EXPECT_EQ(raw.filter,
              "Mosk files (*.set)|*.SET|Raw binary files (*.bin)|*.BIN|BPF files (*.bpf)|*.BPF|Plexon files (*.plx)|*.PLX");
    EXPECT_EQ(raw.filterIndex, 3);
    const FileDialogSpec ds = table.SaveDialog(DataKind::Dataset, "/d/rat1", "/d/data", "bin");
    EXPECT_EQ(ds.title, "Save dataset \"/d/rat1\" as...");
    EXPECT_EQ(ds.filter, "Mosk files (*.set)|*.SET|Plexon files (*.plx)|*.PLX");
    EXPECT_EQ(ds.filterIndex, 0);
    // The folder is the source's directory: /d for /d/rat1.
    EXPECT_EQ(ds.folder, "/d");
    // A name without an extension gets the one at the given index, 1 giving .bin for raw. An
    // extension already present is kept. For a dataset, index 9, past its two entries, still
    // yields .plx.
    EXPECT_EQ(table.Destination(DataKind::Raw, "/d/out", 1), "/d/out.bin");
    EXPECT_EQ(table.Destination(DataKind::Raw, "/d/out.plx", 1), "/d/out.plx");
    EXPECT_EQ(table.Destination(DataKind::Dataset, "/d/out", 9), "/d/out.plx");
}

}  // namespace
}  // namespace zorv::test
