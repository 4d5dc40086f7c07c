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

function Element() {
  this.value = "";
  this.innerText = "";
  this.className = "";
  this.onclick = null;
}

// A drop-down list: the chosen entry is the last one added as selected, or else the first.
function SelectElement() {
  Element.call(this);
  this.options = [];
  this.selectedIndex = -1;
}
SelectElement.prototype.choose = function () {
  this.selectedIndex = this.options.length > 0 ? 0 : -1;
  for (var i = 0; i < this.options.length; i++) {
    if (this.options[i].selected) this.selectedIndex = i;
  }
};
SelectElement.prototype.add = function (option) {
  this.options.push(option);
  this.choose();
};
SelectElement.prototype.remove = function (index) {
  this.options.splice(index, 1);
  this.choose();
};

var elements = {
  printer: new SelectElement(),
  refresh: new Element(),
  label: new Element(),
  print: new Element(),
  hex: new Element(),
  status: new Element()
};
var document = {
  getElementById: function (id) {
    return elements[id];
  },
  createElement: function () {
    return {text: "", value: "", selected: false};
  }
};
var window = {};

function status() {
  return (elements.status.className === "failed" ? "failed: " : "") + elements.status.innerText;
}

function listShown() {
  var entries = [];
  var select = elements.printer;
  for (var i = 0; i < select.options.length; i++) {
    var option = select.options[i];
    entries.push((i === select.selectedIndex ? "*" : "") + option.text + "=" + option.value);
  }
  return entries.join(", ") + " | " + status();
}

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
