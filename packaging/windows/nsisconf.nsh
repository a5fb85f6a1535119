; Read by makensis before the installer's script (scripts/package-windows.sh sets NSISCONFDIR):
; the installer itself is a 64-bit Unicode program, like the programs it installs.
Target amd64-unicode
