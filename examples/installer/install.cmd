@echo off
rem Started by the self-extractor in the new temporary folder, its working folder,
rem which is deleted once this ends: copy what is to stay.
xcopy /e /i /q /y app "%LOCALAPPDATA%\Programs\Hello" >nul
if errorlevel 1 exit /b 1
echo Hello is installed in %LOCALAPPDATA%\Programs\Hello
