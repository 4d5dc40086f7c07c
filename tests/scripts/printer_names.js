// A script client that lists and prints to printers whose names are in the user's language, as
// the test rig's scheduler holds them (tests/scripts/CMakeLists.txt starts it with these names):
//   cscript //nologo printer_names.js
// The names are written here as their UTF-16 code units, as a script has them whatever the code
// page of its file or console. For printer N (from 1, in the table's order, but the last) it sends "H" N E9 00
// FF CR LF as hexadecimal text and then the text "T" N "é€" CR LF; the caller checks the bytes
// that each emulated printer received. Exits with the number of failed checks (2 more for an
// unexpected error).
var names = [
  "B\u00FCro-Drucker",          // a Latin letter of Windows-1252
  "\u00C9tiquettes_2",          // one at the start, capital
  "Drukarka_\u0142\u00F3d\u017A", // letters outside Windows-1252: the default
  "\u30E9\u30D9\u30EB",         // Japanese, no letter of Windows-1252 at all
  "Caisse\u20AC",               // the euro sign, 0x80 in Windows-1252
  "R&D_Lager",                  // ASCII that must be escaped in the scheduler's addresses
  "Lager,2"                     // a comma: listed, but Wine's spooler cannot print to it
];
// Wine's spooler hands a job to its port by a name that it splits at the first comma, so a job to
// a queue whose name has one fails at its end (Windows' own spooler takes no such name).
var printable = names.length - 1;
var defaultName = names[2];
// Names that differ from one of the table's only by an accent, and only by case (in letters of
// ASCII, and in one beyond it).
var accentless = "Buro-Drucker", otherCase = "b\u00FCro-DRUCKER", otherCaseAccented = "\u00E9tiquettes_2";
var failures = 0;

function check(ok, what) {
  if (!ok) {
    WScript.Echo("FAIL: " + what);
    failures++;
  }
}

// The code units of a text, for a message that shows where two texts differ.
function units(text) {
  var out = [];
  for (var i = 0; i < text.length; i++) out.push(("000" + text.charCodeAt(i).toString(16)).slice(-4));
  return out.join(" ");
}

function expectSameUnits(got, want, what) {
  check(got === want, what + ": got [" + units(String(got)) + "], want [" + units(want) + "]");
}

function entries(list) {
  var lines = String(list).split("\n");
  check(lines.pop() === "", "the list does not end with a line end: [" + units(String(list)) + "]");
  return lines.sort();
}

function run() {
  var printers = new ActiveXObject("Tessarine.Printers");
  // The list holds each name exactly, code unit for code unit; only the default's entry is
  // marked, with a carriage return before its line end.
  var want = names.slice().sort();
  var plain = entries(printers.GetList(0));
  expectSameUnits(plain.join("|"), want.join("|"), "GetList(0)");
  var marked = entries(printers.GetList(1));
  var wantMarked = [];
  for (var i = 0; i < want.length; i++) wantMarked.push(want[i] === defaultName ? want[i] + "\r" : want[i]);
  expectSameUnits(marked.join("|"), wantMarked.join("|"), "GetList(1)");

  for (var n = 1; n <= printable; n++) {
    expectSameUnits(String(printers.SendHexEncodedDataToPrinter(names[n - 1], "48" + (0x30 + n).toString(16) + "E900FF0D0A")),
                    "1", "the hex job to " + names[n - 1]);
    expectSameUnits(String(printers.SendTextStreamSourcedDataToPrinter(names[n - 1], "T" + n + "\u00E9\u20AC\r\n")),
                    "1", "the text job to " + names[n - 1]);
  }

  expectSameUnits(String(printers.SendHexEncodedDataToPrinter(names[printable], "41")), "0",
                  "the job to " + names[printable] + " (Wine's spooler)");
  WScript.Echo("comma: " + printers.GetErrorString());

  // A name that is another letter is another printer: nothing is sent, and the error says why.
  expectSameUnits(String(printers.SendHexEncodedDataToPrinter(accentless, "41")), "0", "the job to " + accentless);
  WScript.Echo("accentless: " + printers.GetErrorString());
  // Windows' printer names are not case-sensitive: the job goes to the printer of that name.
  expectSameUnits(String(printers.SendHexEncodedDataToPrinter(otherCase, "430D0A")), "1", "the job to " + otherCase);
  expectSameUnits(String(printers.SendHexEncodedDataToPrinter(otherCaseAccented, "440D0A")), "1",
                  "the job to " + otherCaseAccented);
}

try {
  run();
} catch (e) {
  WScript.Echo("FAIL: unexpected error " + (e.number >>> 0).toString(16) + ": " + e.description);
  failures += 2;
}
if (failures === 0) {
  WScript.Echo("JScript client: all checks passed");
}
WScript.Quit(failures);
