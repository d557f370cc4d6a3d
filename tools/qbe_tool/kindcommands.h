#pragma once
// The keyword-tree and z-order commands on a workspace's index "kwt" or
// "zorder" (made on the first "add"): rows one a line on standard output,
// errors on standard error with the engine's code; the exit status.

namespace qbetool
{

// kwt DIR add ROW TEXT | find PREFIX | type CHARS (texts in UTF-8, stored as SJIS)
int runKeywordCommand(int argc, char** argv);
// zorder DIR add ROW X Y | z X Y | point X Y | box X1 Y1 X2 Y2
int runZorderCommand(int argc, char** argv);

} // namespace qbetool
