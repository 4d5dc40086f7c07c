' A script client that lists and prints to printers whose names are in the user's language, as
' the test rig's scheduler holds them:
'   cscript //nologo printer_names.vbs NAMES-FILE
' NAMES-FILE is UTF-16 text (little-endian, without a byte order mark) of lines that end in a
' line feed: the printers' names, the third the default's, and after them a line of the letters
' "é€". The names come from a file because Wine's VBScript has no ChrW (nor AscW): built there,
' they would stop the script with error 445. For printer N (from 1, in the file's order, but the
' last name) it sends "H" N E9 00 FF CR LF as hexadecimal text and then the text "T" N "é€" CR
' LF; the caller checks the bytes that each emulated printer received. Exits with the number of
' failed checks (2 more for an unexpected error), or with 64 for wrong usage.
Option Explicit

Dim failures
failures = 0

Sub Check(ok, what)
  If Not ok Then
    WScript.Echo "FAIL: " & what
    failures = failures + 1
  End If
End Sub

Function Shown(text)
  Shown = Replace(Replace(CStr(text), vbCr, "\r"), vbLf, "\n")
End Function

' Whether a list holds each of the names exactly, in any order, each as one entry that ends in
' a line feed (the marked one's in a carriage return and a line feed), and nothing else.
Sub ExpectEntries(list, names, count, marked, what)
  Dim i, entry, size
  size = 0
  For i = 0 To count - 1
    entry = names(i) & vbLf
    If StrComp(names(i), marked, vbBinaryCompare) = 0 Then entry = names(i) & vbCrLf
    size = size + Len(entry)
    Check InStr(1, vbLf & list, vbLf & entry, vbBinaryCompare) > 0, what & " lacks '" & Shown(entry) & "': '" & Shown(list) & "'"
  Next
  Check Len(list) = size, what & " holds more than the names: '" & Shown(list) & "'"
End Sub

Sub Run()
  Const ForReading = 1, TristateTrue = -1
  Dim fso, stream, lines, count, printers, n, sent
  If WScript.Arguments.Count <> 1 Then
    WScript.Echo "usage: printer_names.vbs NAMES-FILE"
    WScript.Quit 64
  End If
  Set fso = CreateObject("Scripting.FileSystemObject")
  Set stream = fso.OpenTextFile(WScript.Arguments(0), ForReading, False, TristateTrue)
  lines = Split(stream.ReadAll(), vbLf)
  stream.Close
  ' The names, the line of letters, and the empty rest after the last line feed.
  count = UBound(lines) - 1
  Set printers = CreateObject("Tessarine.Printers")
  ' The list holds each name exactly, code unit for code unit; only the default's entry is
  ' marked, with a carriage return before its line end.
  ExpectEntries printers.GetList(0), lines, count, "", "GetList(0)"
  ExpectEntries printers.GetList(1), lines, count, lines(2), "GetList(1)"

  ' The last name, whose comma Wine's spooler cannot print to, is only listed.
  For n = 1 To count - 1
    sent = printers.SendHexEncodedDataToPrinter(lines(n - 1), "48" & Hex(&H30 + n) & "E900FF0D0A")
    Check sent = 1, "the hex job to " & lines(n - 1) & " gave " & sent
    sent = printers.SendTextStreamSourcedDataToPrinter(lines(n - 1), "T" & n & lines(count) & vbCrLf)
    Check sent = 1, "the text job to " & lines(n - 1) & " gave " & sent
  Next
End Sub

On Error Resume Next
Run
If Err.Number <> 0 Then
  WScript.Echo "FAIL: unexpected error " & Hex(Err.Number) & ": " & Err.Description
  failures = failures + 2
End If
On Error GoTo 0
If failures = 0 Then WScript.Echo "VBScript client: all checks passed"
WScript.Quit failures
