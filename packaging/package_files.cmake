# Writes the package's texts into OUT, from the repository's README, and the
# checksums of every file the package ships. Run with -DREADME, -DTEMPLATE,
# -DOUT, -DVERSION, -DWINDOWS, -DPROGRAMS (the shipped module file, host
# tool, validator and, on Linux, the tool's workbench library, separated by |), -DPRESETS (the presets' folder) and
# -DPRESET_NAMES (cmake -P).
#   README.md    TEMPLATE filled in: the README's first paragraph, the install
#                steps (Windows) and the section on the nodes and settings;
#   INSTALL.txt  the install steps in plain text, with Windows line ends
#                (Windows);
#   SHA256SUMS   one "sum  name" line per file, as sha256sum -c reads it.
file(READ ${README} readme)

# The text of the section "## HEADING" up to the next one.
function(readme_section heading var)
  string(FIND "${readme}" "\n## ${heading}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${README} has no section \"## ${heading}\"")
  endif()
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${readme}" ${at} -1 text)
  string(FIND "${text}" "\n## " end)
  if(end GREATER -1)
    string(SUBSTRING "${text}" 0 ${end} text)
  endif()
  string(STRIP "${text}" text)
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The paragraph after the title.
string(REGEX MATCH "^# [^\n]*\n\n([^\n]+\n)+" ABOUT "${readme}")
string(REGEX REPLACE "^# [^\n]*\n\n" "" ABOUT "${ABOUT}")
string(STRIP "${ABOUT}" ABOUT)
readme_section("The nodes and their settings" NODES)
readme_section("Installing the plug-in" INSTALL)
# The steps name the version a user sees in the file's properties.
string(FIND "${INSTALL}" "${VERSION}" named)
if(named EQUAL -1)
  message(FATAL_ERROR "the install steps in ${README} do not name the version ${VERSION}")
endif()

string(REPLACE "|" ";" shipped "${PROGRAMS}")
configure_file(${TEMPLATE} ${OUT}/README.md @ONLY)
list(APPEND shipped ${OUT}/README.md)
if(WINDOWS)
  # Plain text: the heading underlined, no Markdown marks.
  string(FIND "${INSTALL}" "\n" end)
  math(EXPR length "${end} - 3")
  string(SUBSTRING "${INSTALL}" 3 ${length} title)
  string(SUBSTRING "${INSTALL}" ${end} -1 text)
  string(STRIP "${title}" title)
  string(LENGTH "${title}" length)
  string(REPEAT "=" ${length} rule)
  set(text "${title}\n${rule}${text}")
  string(REPLACE "`" "" text "${text}")
  string(REPLACE "**" "" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}\n")
  file(WRITE ${OUT}/INSTALL.txt "${text}")
  list(APPEND shipped ${OUT}/INSTALL.txt)
endif()

# Sorted by name, as the archive lists them.
set(names "")
foreach(path IN LISTS shipped)
  get_filename_component(name ${path} NAME)
  set(path_of_${name} ${path})
  list(APPEND names ${name})
endforeach()
# The presets go into presets/.
foreach(preset IN LISTS PRESET_NAMES)
  set(path_of_presets/${preset}.scene ${PRESETS}/${preset}.scene)
  list(APPEND names presets/${preset}.scene)
endforeach()
list(SORT names COMPARE STRING)
set(sums "")
foreach(name IN LISTS names)
  file(SHA256 ${path_of_${name}} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${OUT}/SHA256SUMS "${sums}")
