#pragma once
// Control scripts are written in a line-oriented dialect (PRINT, INPUT, OPEN, CLOSE,
// WEND, SIGNALOUT(n) = v, SUB MAIN) that the BASIC engine does not speak. The translator
// rewrites those statements, line by line, into calls of the control-script library and
// passes every other line through untouched, so each editor line is exactly one engine
// line and the engine's error lines are the editor's.
//
// Pure functions; any thread.

#include <string>
#include <string_view>
#include <vector>

namespace zorv::script {

// What a trial's name does to the open rule: inside an automatic series, "data.log" is
// the trial's own log (`DatasetBase` + ".log").
struct TranslateContext {
    std::string datasetBase;
    bool seriesRunning = false;
};

struct ScriptTranslation {
    std::string text;              // the engine's source: one line per source line, CR LF, then "__main__"
    bool recordingGate = true;     // `ScriptRecordingGate`: false once a STARTUNITRECORDING line was met
    bool usesStimulator = false;   // `ScriptUsesStimulator`
    int sourceLines = 0;           // lines of the source; the engine's line sourceLines + 1 is "__main__"
};

// The editor's lines, in order.
ScriptTranslation TranslateControlScript(const std::vector<std::string>& lines, const TranslateContext& context = {});

// One source line as the translator outputs it; the flags are updated in `out`.
std::string TranslateLine(std::string_view line, const TranslateContext& context, ScriptTranslation& out);

// Splits a script text (CR LF, LF or lone CR) into its lines; a last line without an end
// counts, an ending line break adds no empty line.
std::vector<std::string> SplitScriptLines(std::string_view text);

}  // namespace zorv::script
