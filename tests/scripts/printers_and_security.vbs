' A script client of the component: creates Tessarine.Printers and Tessarine.Security by ProgID
' and calls every method by name, as a page script does.
'   cscript //nologo printers_and_security.vbs SAMPLE-FILE SAMPLE-HEX LABEL-HEX
' SAMPLE-FILE holds every byte 0x00..0xFF (read as text in the ANSI code page, 1252), SAMPLE-HEX is
' that file as hexadecimal text, LABEL-HEX a label to print from hexadecimal text. The printers
' are the test rig's: A, B (the default) and C. Prints to A (the label) and to C (the file's
' text); the caller checks the bytes that the emulated printers received. Exits with the number
' of failed checks (2 more for an unexpected error).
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

Sub ExpectEqual(got, want, what)
  Check got = want, what & ": got '" & Shown(got) & "', want '" & Shown(want) & "'"
End Sub

Function ReadAnsiText(path)
  Const ForReading = 1, TristateFalse = 0
  Dim fso, stream
  Set fso = CreateObject("Scripting.FileSystemObject")
  Set stream = fso.OpenTextFile(path, ForReading, False, TristateFalse)
  ReadAnsiText = stream.ReadAll()
  stream.Close
End Function

Sub Run()
  Dim args, samplePath, sampleHex, labelHex
  Set args = WScript.Arguments
  If args.Count <> 3 Then
    WScript.Echo "usage: printers_and_security.vbs SAMPLE-FILE SAMPLE-HEX LABEL-HEX"
    WScript.Quit 64
  End If
  samplePath = args(0)
  sampleHex = args(1)
  labelHex = args(2)

  Dim printers, versioned
  Set printers = CreateObject("Tessarine.Printers")
  ExpectEqual printers.GetList(1), "A" & vbLf & "B" & vbCrLf & "C" & vbLf, "GetList(1) marks the default"
  ExpectEqual printers.GetList(0), "A" & vbLf & "B" & vbLf & "C" & vbLf, "GetList(0)"
  Set versioned = CreateObject("Tessarine.Printers.1")
  ExpectEqual versioned.GetList(0), "A" & vbLf & "B" & vbLf & "C" & vbLf, "GetList(0) through the versioned ProgID"

  ExpectEqual printers.SendHexEncodedDataToPrinter("A", labelHex), 1, "the label printed from hex"

  Dim text
  text = ReadAnsiText(samplePath)
  ExpectEqual Len(text), Len(sampleHex) \ 2, "the sample file read as text"
  ExpectEqual printers.ConvertTextStreamSourcedDataToHexEncodedData(text), sampleHex, "the sample text as hex"
  ' Chr(128) is the euro sign under code page 1252.
  ExpectEqual printers.ConvertTextStreamSourcedDataToHexEncodedData("A" & Chr(128) & "z"), "41807A", "'A, euro, z' as hex"
  ExpectEqual printers.SendTextStreamSourcedDataToPrinter("C", text), 1, "the sample text printed"

  ExpectEqual printers.SendHexEncodedDataToPrinter("NoSuchPrinter", "41"), 0, "printing to a missing printer"
  Dim message
  message = printers.GetErrorString()
  Check VarType(message) = vbString And Len(message) > 0, "no error text after a failed send: '" & Shown(message) & "'"
  WScript.Echo "missing printer: " & message
  ExpectEqual printers.SendTextStreamSourcedDataToPrinter("NoSuchPrinter", "A"), 0, "printing text to a missing printer"

  Dim security, logonMessage
  Set security = CreateObject("Tessarine.Security")
  ' Wine's logon is a stub whose token cannot be impersonated: the logon fails.
  ExpectEqual security.Logon("tessarine-no-such-user", "", "not the password"), 0, "Logon"
  logonMessage = security.GetErrorString()
  Check VarType(logonMessage) = vbString, "Security's GetErrorString gives no string"
  WScript.Echo "logon: " & logonMessage
  ExpectEqual security.Logoff(), 1, "Logoff"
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
