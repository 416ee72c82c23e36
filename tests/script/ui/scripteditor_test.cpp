// The script editor offscreen: a highlighted script, a check that marks the error's line,
// and saving and loading through the window.
#include "script/ui/scripteditor.h"
#include "support/station_fixture.h"

#include <Qsci/qsciscintilla.h>

#include <QCheckBox>
#include <QLabel>

#include <fstream>

namespace zorv::test {
namespace {

const char* kScript =
    "' Wait for the rat, then stimulate\r\n"
    "SUB MAIN\r\n"
    "  STARTUNITRECORDING\r\n"
    "  while TrialTime < 60000\r\n"
    "    ReadTracker\r\n"
    "    if RedX > 200 then SignalOut 1, on\r\n"
    "    PRINT \"at \", RedX, RedY\r\n"
    "    Sleep 100\r\n"
    "  wend\r\n"
    "  PRINT x; y\r\n"
    "END SUB\r\n";

TEST(ScriptEditor, ChecksAndShowsTheErrorLine) {
    StationFixture f(steppedSim(), true, false);
    const std::string path = f.user("rat.bas");
    std::ofstream(path, std::ios::binary) << kScript;
    TScriptEditorForm w(*f.station);
    f.s().useScript = 0;
    ASSERT_TRUE(w.OpenSpecifiedFile(QString::fromStdString(path)));
    w.show();
    EXPECT_EQ(f.s().useScript, 1);  // showing the editor switches scripts on
    EXPECT_TRUE(w.findChild<QCheckBox*>("RunScript")->isChecked());
    EXPECT_EQ(w.windowTitle().toStdString(), "ZorvUSB control script " + path);

    EXPECT_FALSE(w.CheckScript());
    auto* memo = w.findChild<QsciScintilla*>("AdvMemo1");
    int line = -1, col = -1;
    memo->getCursorPosition(&line, &col);
    EXPECT_EQ(line, 9);  // editor line 10, 0-based
    EXPECT_EQ(w.findChild<QLabel*>("CheckResult")->text().left(9), "Line 10: ");
    const QImage shot = w.grab().toImage();
    ASSERT_TRUE(shot.save(QString::fromStdString((outputDir() / "script_editor.png").string())));

    // The recording runs the text held in the editor, not the file on disk.
    f.s().script = path;
    memo->setText(QString(kScript).replace("  PRINT x; y\r\n", ""));
    EXPECT_TRUE(w.CheckScript());
    EXPECT_TRUE(w.Modified());
    ASSERT_TRUE(w.spbSaveClick());
    EXPECT_FALSE(w.Modified());
    EXPECT_EQ(readFile(path).find("PRINT x; y"), std::string::npos);
    EXPECT_EQ(w.Lines().size(), 10u);
}

}  // namespace
}  // namespace zorv::test
