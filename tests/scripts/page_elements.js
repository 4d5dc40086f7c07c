// A stand-in for the few elements of examples/label.html that the page's script uses, for hosts
// that run the script without a browser engine: tests/scripts/label_page.js under the script
// host and the page host of tests/integration/page_script/. Plain script objects only: it runs
// in an engine in safe mode as well.
//   listShown()  the printer list's entries as TEXT=VALUE, the chosen one marked with *, and the status
//   status()     the status line, "failed: " before it when it shows a failure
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
