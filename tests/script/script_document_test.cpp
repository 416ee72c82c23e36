// The control-script editor's document without its window: what New, Open, Save, Save As
// and closing ask, read and write, and what they leave alone when the user says no or a
// file cannot be read or written.
#include "script/script_document.h"
#include "support/station_fixture.h"

#include <fstream>

namespace zorv::test {
namespace {

using script::ScriptDocument;

struct DocumentRig {
    DocumentRig() : f(steppedSim(), true, false), doc(f.ctx(), f.prompt) {}
    StationFixture f;
    ScriptDocument doc;
};

TEST(ScriptDocument, OpenAsksBeforeAbandoningAndMakesTheFileTheScript) {
    DocumentRig r;
    const std::string path = r.f.user("rat.bas");
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBFSUB MAIN\r\nEND SUB\r\n";

    r.f.prompt.answers.push_back(MsgResult::No);  // keep the edits
    EXPECT_FALSE(r.doc.Open(true));
    EXPECT_TRUE(r.f.prompt.dialogs.empty());
    ASSERT_EQ(r.f.prompt.shown.size(), 1u);
    EXPECT_EQ(r.f.prompt.shown[0].caption, "Abandon current script?");

    EXPECT_FALSE(r.doc.Open(false));  // the dialog cancelled
    EXPECT_EQ(r.f.prompt.dialogs.back().title, "Open DERARAVIR control script");
    EXPECT_EQ(r.doc.FileName(), "");

    r.f.prompt.files.push_back(path);
    EXPECT_EQ(r.doc.Open(false), "SUB MAIN\r\nEND SUB\r\n");  // without the byte-order mark
    EXPECT_EQ(r.doc.FileName(), path);
    EXPECT_EQ(r.f.s().script, path);
    EXPECT_NE(readFile(r.f.ctx().locations.LastSetupPath()).find("script " + path), std::string::npos);
    EXPECT_EQ(r.doc.Caption(true), "ZorvUSB control script " + path + " *");

    // A recording start's load leaves the settings alone; a file that is not there keeps
    // the old name and says why.
    const std::string other = r.f.user("other.bas");
    std::ofstream(other) << "x";
    EXPECT_EQ(r.doc.OpenFile(other, false), "x");
    EXPECT_EQ(r.f.s().script, path);
    EXPECT_FALSE(r.doc.OpenFile(r.f.user("missing.bas"), false));
    EXPECT_EQ(r.doc.FileName(), other);
    EXPECT_EQ(r.f.prompt.shown.back().text.rfind("Cannot open file \"" + r.f.user("missing.bas") + "\". ", 0), 0u);
    EXPECT_EQ(r.f.prompt.shown.back().icon, MsgIcon::Error);
}

TEST(ScriptDocument, SaveGoesToSaveAsForANewScriptAndKeepsTheNameWhenWritingFails) {
    DocumentRig r;
    const std::vector<std::string> lines{"SUB MAIN", "  PRINT 1", "END SUB"};
    EXPECT_FALSE(r.doc.Save(lines));  // a new script: Save As, cancelled
    EXPECT_EQ(r.f.prompt.dialogs.back().title, "Save As");
    EXPECT_EQ(r.f.prompt.dialogs.back().defaultExt, "bas");

    const std::string path = r.f.user("saved.bas");
    r.f.prompt.files.push_back(path);
    EXPECT_TRUE(r.doc.Save(lines));
    EXPECT_EQ(readFile(path), "SUB MAIN\r\n  PRINT 1\r\nEND SUB\r\n");
    EXPECT_EQ(r.f.s().script, path);

    r.f.prompt.files.push_back(r.f.user("no/such/folder/x.bas"));
    EXPECT_FALSE(r.doc.SaveAs(lines));
    EXPECT_EQ(r.doc.FileName(), path);
    EXPECT_EQ(r.f.s().script, path);
    EXPECT_EQ(r.f.prompt.shown.back().text.rfind("Cannot write file ", 0), 0u);
    EXPECT_TRUE(r.doc.Save({"changed"}));
    EXPECT_EQ(readFile(path), "changed\r\n");
}

// Closing asks until the text is saved or abandoned: a cancelled Save As asks again.
TEST(ScriptDocument, CloseAsksUntilSavedOrAbandoned) {
    DocumentRig r;
    r.doc.CloseQuery(false, {"x"});
    EXPECT_TRUE(r.f.prompt.shown.empty());

    r.f.prompt.answers = {MsgResult::No, MsgResult::Yes};  // save (cancelled), then abandon
    r.doc.CloseQuery(true, {"x"});
    EXPECT_EQ(r.f.prompt.shown.size(), 2u);
    EXPECT_EQ(r.f.prompt.dialogs.size(), 1u);

    r.f.prompt.answers = {MsgResult::No};
    r.f.prompt.files.push_back(r.f.user("kept.bas"));
    r.doc.CloseQuery(true, {"kept"});
    EXPECT_EQ(r.f.prompt.shown.size(), 3u);
    EXPECT_EQ(readFile(r.f.user("kept.bas")), "kept\r\n");
}

}  // namespace
}  // namespace zorv::test
