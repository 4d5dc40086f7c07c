' Prints a small ZPL label (the same as sample-label.zpl) that the script holds as
' hexadecimal text, two digits a byte, to the named printer or else to the default one.
'   cscript //nologo print-hex-label.vbs [PRINTER]
Option Explicit

Dim label
label = "5E58410A5E4346302C34300A5E464F34302C34305E4644546573" & _
        "736172696E655E46530A5E4346302C32350A5E464F34302C3935" & _
        "5E4644412073616D706C65206C6162656C2C207072696E746564" & _
        "207261775E46530A5E464F34302C3133355E47423530302C332C" & _
        "335E46530A5E464F34302C3136305E4259325E42434E2C38302C" & _
        "592C4E2C4E5E4644303132333435363738395E46530A5E585A0A"

' The default printer: the name in GetList(1) that ends with CR LF.
Function DefaultPrinter(printers)
  Dim names, name
  DefaultPrinter = ""
  names = Split(printers.GetList(1), vbLf)
  For Each name In names
    If Right(name, 1) = vbCr Then DefaultPrinter = Left(name, Len(name) - 1)
  Next
End Function

' A name with spaces must be quoted: unquoted, its words arrive as several arguments, and the
' label would go to the printer named by the first word.
If WScript.Arguments.Count > 1 Then
  WScript.Echo "usage: cscript //nologo print-hex-label.vbs [PRINTER]"
  WScript.Quit 2
End If

Dim printers, printer
On Error Resume Next
Set printers = CreateObject("Tessarine.Printers")
If Err.Number <> 0 Then
  WScript.Echo "Cannot create Tessarine.Printers (" & Err.Description & _
               "): register Tessarine.dll with regsvr32 first."
  WScript.Quit 3
End If
On Error GoTo 0
If WScript.Arguments.Count > 0 Then
  printer = WScript.Arguments(0)
Else
  printer = DefaultPrinter(printers)
End If
If printer = "" Then
  WScript.Echo "No printer named and no default printer."
  WScript.Quit 2
End If

If printers.SendHexEncodedDataToPrinter(printer, label) = 1 Then
  WScript.Echo "The label went to " & printer & "."
Else
  WScript.Echo "Printing to " & printer & " failed: " & printers.GetErrorString()
  WScript.Quit 1
End If
