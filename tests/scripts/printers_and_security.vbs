' A script client of the component: creates Tessarine.Printers and Tessarine.Security by ProgID
' and calls every method by name, as a page script does.
'   cscript //nologo printers_and_security.vbs SAMPLE-FILE SAMPLE-HEX LABEL-HEX
' SAMPLE-FILE holds every byte 0x00..0xFF (read as text in the ANSI code page, 1252), SAMPLE-HEX is
' that file as hexadecimal text, LABEL-HEX a label to print from hexadecimal text. The printers
' are the test rig's: A, B (the default) and C. Prints to A (the label) and to C (the file's
' text); the caller checks the bytes that the emulated printers received. Exits with the number
' of failed checks (2 more for an unexpected error), or with 64 for wrong usage.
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

' The values a script passes, converted for each method; a wrong one is the error a script sees.
Sub Values(printers, security)
  Dim marked, plain
  marked = "A" & vbLf & "B" & vbCrLf & "C" & vbLf
  plain = "A" & vbLf & "B" & vbLf & "C" & vbLf
  ExpectEqual printers.GetList(True), marked, "GetList(True)"
  ExpectEqual printers.GetList(" 1 "), marked, "GetList("" 1 "")"
  ExpectEqual printers.GetList("&H1"), marked, "GetList(""&H1"")"
  ExpectEqual printers.GetList(0.5), plain, "GetList(0.5) rounds to even, to 0"
  ExpectEqual printers.GetList(1.5), marked, "GetList(1.5) rounds to even, to 2"
  Dim unset
  ExpectEqual printers.GetList(unset), plain, "GetList of a variable never set"

  Dim number, converted
  number = 2.5
  converted = printers.ConvertTextStreamSourcedDataToHexEncodedData(number)
  ExpectEqual converted, "322E35", "2.5 as hex"
  ExpectEqual TypeName(number), "Double", "a Printers call changed the caller's variable"
  Dim items
  Set items = CreateObject("Scripting.Dictionary")
  items.Add "k", "AB"
  ExpectEqual printers.ConvertTextStreamSourcedDataToHexEncodedData(items("k")), "4142", "a dictionary item as hex"

  On Error Resume Next
  Dim ignored
  Err.Clear
  ignored = printers.GetList(Null)
  ExpectEqual Err.Number, 13, "GetList(Null): type mismatch"
  Err.Clear
  ignored = printers.GetList(1e10)
  ExpectEqual Err.Number, 6, "GetList(1e10): overflow"
  Err.Clear
  ignored = printers.GetList(Nothing)
  ExpectEqual Err.Number, 458, "GetList(Nothing): a type that cannot be converted"
  Err.Clear
  ignored = printers.GetList()
  ExpectEqual Err.Number, 450, "GetList(): wrong number of arguments"
  Err.Clear
  ignored = security.Logon("tessarine-no-such-user", , "")
  ExpectEqual Err.Number, 13, "Logon with the domain left out: type mismatch"
  Err.Clear
  On Error GoTo 0

  ' Security makes its arguments text where the caller keeps them.
  Dim domain
  domain = 7
  ExpectEqual security.Logon("tessarine-no-such-user", domain, ""), 0, "Logon with a number as domain"
  ExpectEqual TypeName(domain), "String", "Logon leaves its argument's text in the variable"
  ExpectEqual domain, "7", "the domain's text"
End Sub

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

  Values printers, security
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
