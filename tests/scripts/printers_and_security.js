// A script client of the component: creates Tessarine.Printers and Tessarine.Security by ProgID
// and calls every method by name, as a page script does.
//   cscript //nologo printers_and_security.js SAMPLE-FILE SAMPLE-HEX LABEL-HEX
// SAMPLE-FILE holds every byte 0x00..0xFF (read as text in the ANSI code page, 1252), SAMPLE-HEX is
// that file as hexadecimal text, LABEL-HEX a label to print from hexadecimal text. The printers
// are the test rig's: A, B (the default) and C. Prints to A (the label) and to C (the file's
// text); the caller checks the bytes that the emulated printers received. Exits with the number
// of failed checks (2 more for an unexpected error), or with 64 for wrong usage.
var failures = 0;

function check(ok, what) {
  if (!ok) {
    WScript.Echo("FAIL: " + what);
    failures++;
  }
}

function shown(text) {
  return String(text).replace(/\r/g, "\\r").replace(/\n/g, "\\n");
}

function expectEqual(got, want, what) {
  check(got === want, what + ": got '" + shown(got) + "', want '" + shown(want) + "'");
}

function readAnsiText(path) {
  var fso = new ActiveXObject("Scripting.FileSystemObject");
  var ForReading = 1, TristateFalse = 0;
  var stream = fso.OpenTextFile(path, ForReading, false, TristateFalse);
  var text = stream.ReadAll();
  stream.Close();
  return text;
}

// throws(f): whether the call fails as a script sees it.
function throws(f) {
  try {
    f();
  } catch (e) {
    return true;
  }
  return false;
}

// The values a script passes, converted for each method.
function values(printers) {
  var marked = "A\nB\r\nC\n", plain = "A\nB\nC\n";
  expectEqual(printers.GetList(true), marked, "GetList(true)");
  expectEqual(printers.GetList("1e0"), marked, "GetList(\"1e0\")");
  expectEqual(printers.GetList(2.5), marked, "GetList(2.5) rounds to even, to 2");
  expectEqual(printers.GetList(0.5), plain, "GetList(0.5) rounds to even, to 0");
  expectEqual(printers.GetList(undefined), plain, "GetList(undefined)");
  check(throws(function () { printers.GetList(null); }), "GetList(null) did not fail");
  check(throws(function () { printers.GetList(1e10); }), "GetList(1e10) did not fail");
  check(throws(function () { printers.GetList(); }), "GetList() did not fail");
  check(throws(function () { printers.GetList(1, 1); }), "GetList(1, 1) did not fail");
  var convert = function (v) { return printers.ConvertTextStreamSourcedDataToHexEncodedData(v); };
  expectEqual(convert(true), "2D31", "true as hex");
  expectEqual(convert(0.1 + 0.2), "302E33", "0.1 + 0.2 as hex (15 digits)");
  expectEqual(convert("a\0b"), "610062", "a string with a zero in it as hex");
  expectEqual(convert({ toString: function () { return "AB"; } }), "4142", "an object's text as hex");
}

function run() {
  var args = WScript.Arguments;
  if (args.length !== 3) {
    WScript.Echo("usage: printers_and_security.js SAMPLE-FILE SAMPLE-HEX LABEL-HEX");
    WScript.Quit(64);
  }
  var samplePath = args(0), sampleHex = args(1), labelHex = args(2);

  var printers = new ActiveXObject("Tessarine.Printers");
  expectEqual(printers.GetList(1), "A\nB\r\nC\n", "GetList(1) marks the default");
  expectEqual(printers.GetList(0), "A\nB\nC\n", "GetList(0)");
  var versioned = new ActiveXObject("Tessarine.Printers.1");
  expectEqual(versioned.GetList(0), "A\nB\nC\n", "GetList(0) through the versioned ProgID");

  expectEqual(printers.SendHexEncodedDataToPrinter("A", labelHex), 1, "the label printed from hex");

  var text = readAnsiText(samplePath);
  expectEqual(text.length, sampleHex.length / 2, "the sample file read as text");
  expectEqual(printers.ConvertTextStreamSourcedDataToHexEncodedData(text), sampleHex,
              "the sample text as hex");
  expectEqual(printers.ConvertTextStreamSourcedDataToHexEncodedData("A\u20ACz"), "41807A",
              "'A\u20ACz' as hex");
  expectEqual(printers.SendTextStreamSourcedDataToPrinter("C", text), 1, "the sample text printed");

  expectEqual(printers.SendHexEncodedDataToPrinter("NoSuchPrinter", "41"), 0,
              "printing to a missing printer");
  var message = printers.GetErrorString();
  check(typeof message === "string" && message.length > 0,
        "no error text after a failed send: '" + shown(message) + "'");
  WScript.Echo("missing printer: " + message);
  expectEqual(printers.SendTextStreamSourcedDataToPrinter("NoSuchPrinter", "A"), 0,
              "printing text to a missing printer");

  var security = new ActiveXObject("Tessarine.Security");
  // Wine's logon is a stub whose token cannot be impersonated: the logon fails.
  expectEqual(security.Logon("tessarine-no-such-user", "", "not the password"), 0, "Logon");
  var logonMessage = security.GetErrorString();
  check(typeof logonMessage === "string", "Security's GetErrorString gives no string");
  WScript.Echo("logon: " + logonMessage);
  expectEqual(security.Logoff(), 1, "Logoff");

  values(printers);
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
