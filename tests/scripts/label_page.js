// The script of examples/label.html, run by the script host with the real Tessarine.Printers and
// a stand-in for the few elements of the page that it uses (there is no browser engine here).
//   cscript //nologo label_page.js PAGE-SCRIPT LABEL-TEXT
// PAGE-SCRIPT holds the page's script, LABEL-TEXT the text of its label box. The script prints
// what the page shows after each step, one line each:
//   list: the printer list's entries as TEXT=VALUE, the chosen one marked with *, and the status
//   print: the status after Print with the printer chosen at first
//   hex: the status after Show as hex
//   empty: the status after Print with an empty label box
var fso = new ActiveXObject("Scripting.FileSystemObject");

function readAll(path) {
  var stream = fso.OpenTextFile(path, 1);
  var text = stream.AtEnd ? "" : stream.ReadAll();
  stream.Close();
  return text;
}

// The page's elements: page_elements.js beside this script.
eval(readAll(fso.BuildPath(fso.GetParentFolderName(WScript.ScriptFullName), "page_elements.js")));

var args = WScript.Arguments;
if (args.length !== 2) {
  WScript.Echo("usage: cscript //nologo label_page.js PAGE-SCRIPT LABEL-TEXT");
  WScript.Quit(2);
}
elements.label.value = readAll(args(1));
eval(readAll(args(0)));
window.onload();
WScript.Echo("list: " + listShown());
if (elements.print.onclick !== null) {
  elements.print.onclick();
  WScript.Echo("print: " + status());
  elements.hex.onclick();
  WScript.Echo("hex: " + status());
  elements.label.value = "";
  elements.print.onclick();
  WScript.Echo("empty: " + status());
}
