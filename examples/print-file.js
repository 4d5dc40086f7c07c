// Prints a file byte for byte (a label in the printer's own language, for example) as one raw
// job: the file is read as text with the FileSystemObject's TextStream, whose characters
// Tessarine turns back into the file's bytes.
//   cscript //nologo print-file.js PRINTER FILE
// Reading as ASCII (TristateFalse) uses the system's ANSI code page; Tessarine maps the
// characters back by the Windows-1252 table, so every byte comes through where that code page
// is 1252 (Western European Windows).
var args = WScript.Arguments;
if (args.length !== 2) {
  WScript.Echo("usage: cscript //nologo print-file.js PRINTER FILE");
  WScript.Quit(2);
}
var printer = args(0), path = args(1);

var fso = new ActiveXObject("Scripting.FileSystemObject");
var ForReading = 1, TristateFalse = 0;
var stream;
try {
  stream = fso.OpenTextFile(path, ForReading, false, TristateFalse);
} catch (e) {
  WScript.Echo("Cannot read " + path + (e.message ? ": " + e.message : "") + ".");
  WScript.Quit(1);
}
var data = stream.AtEndOfStream ? "" : stream.ReadAll();
stream.Close();
// Tessarine sends nothing for an empty string and its error text would then tell nothing.
if (data === "") {
  WScript.Echo(path + " is empty: nothing to print.");
  WScript.Quit(1);
}

var printers;
try {
  printers = new ActiveXObject("Tessarine.Printers");
} catch (e) {
  WScript.Echo("Cannot create Tessarine.Printers (" + e.message + "): register Tessarine.dll with regsvr32 first.");
  WScript.Quit(3);
}
if (printers.SendTextStreamSourcedDataToPrinter(printer, data) === 1) {
  WScript.Echo("Printed " + data.length + " bytes of " + fso.GetFileName(path) + " to " + printer + ".");
} else {
  WScript.Echo("Printing " + path + " to " + printer + " failed: " + printers.GetErrorString());
  WScript.Quit(1);
}
