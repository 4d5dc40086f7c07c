// Lists the printers that the machine knows, the default one marked with '*'.
//   cscript //nologo list-printers.js
var printers;
try {
  printers = new ActiveXObject("Tessarine.Printers");
} catch (e) {
  WScript.Echo("Cannot create Tessarine.Printers (" + e.message + "): register Tessarine.dll with regsvr32 first.");
  WScript.Quit(3);
}
// The error text of a new object is that of code 0: nothing went wrong.
var noError = printers.GetErrorString();
// GetList(1): every name ends with a line feed, the default printer's with CR LF.
var names = printers.GetList(1).split("\n");
var shown = 0;
for (var i = 0; i < names.length; i++) {
  var name = names[i];
  if (name === "") continue;
  var isDefault = name.charAt(name.length - 1) === "\r";
  if (isDefault) name = name.substring(0, name.length - 1);
  WScript.Echo((isDefault ? "* " : "  ") + name);
  shown++;
}
if (shown === 0) {
  // A spooler that knows no printers fails at nothing; only a real reason is worth showing.
  var reason = printers.GetErrorString();
  WScript.Echo(reason === "" || reason === noError ? "No printers." : "No printers: " + reason);
  WScript.Quit(1);
}
