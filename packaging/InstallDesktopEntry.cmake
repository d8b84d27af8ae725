# Run by `cmake --install`: writes the menu's desktop entry for the launcher just installed, with
# its absolute path in the Exec line quoted by the Desktop Entry rules, so a prefix holding
# spaces, quotes, "$", "\" or "%" still starts exactly this program.
# Set before this runs: VEXLOR_DESKTOP_TEMPLATE, VEXLOR_INSTALL_BINDIR, VEXLOR_INSTALL_DATADIR.

if(IS_ABSOLUTE "${VEXLOR_INSTALL_BINDIR}")
  set(program "${VEXLOR_INSTALL_BINDIR}/Vexlor")
else()
  set(program "${CMAKE_INSTALL_PREFIX}/${VEXLOR_INSTALL_BINDIR}/Vexlor")
endif()
if(IS_ABSOLUTE "${VEXLOR_INSTALL_DATADIR}")
  set(applications "${VEXLOR_INSTALL_DATADIR}/applications")
else()
  set(applications "${CMAKE_INSTALL_PREFIX}/${VEXLOR_INSTALL_DATADIR}/applications")
endif()

# Inside the quotes: \ " ` $ escaped with a backslash, % doubled.
set(argument "${program}")
string(REPLACE "\\" "\\\\" argument "${argument}")
string(REPLACE "\"" "\\\"" argument "${argument}")
string(REPLACE "`" "\\`" argument "${argument}")
string(REPLACE "$" "\\$" argument "${argument}")
string(REPLACE "%" "%%" argument "${argument}")
# Then the file's own string escapes: every backslash doubled.
set(VEXLOR_EXEC "\"${argument}\"")
string(REPLACE "\\" "\\\\" VEXLOR_EXEC "${VEXLOR_EXEC}")

set(entry "$ENV{DESTDIR}${applications}/vexlor.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${VEXLOR_DESKTOP_TEMPLATE}" "${entry}" @ONLY)
