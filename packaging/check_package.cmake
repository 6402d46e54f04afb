# Makes the package of the build BUILD with cpack, unpacks it as a user does,
# and checks it: exactly the files it should hold, in their order; their
# SHA256SUMS; the module file (CHECK_MODULE); and that the host tool, run in
# the unpacked folder, loads the module file beside it (under Wine for
# Windows). Run with -DCPACK, -DBUILD, -DNAME, -DVERSION, -DWINDOWS, -DNM,
# -DOBJDUMP and -DCHECK_MODULE (cmake -P).
set(work ${BUILD}/package-check)
# The archive holds one folder, named as the archive.
set(unpacked ${work}/unpacked/${NAME})
file(REMOVE_RECURSE ${work})
set(failures "")

execute_process(COMMAND ${CPACK} --config ${BUILD}/CPackConfig.cmake -B ${work}/cpack
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
set(zip ${work}/cpack/${NAME}.zip)
if(NOT rc EQUAL 0 OR NOT EXISTS ${zip})
  message(FATAL_ERROR "cpack made no ${zip}:\n${out}")
endif()

if(WINDOWS)
  set(tool morvane-host.exe)
  set(validator morvane-validate.exe)
  set(expected INSTALL.txt KV_Morvane_Node.p README.md SHA256SUMS ${tool} ${validator})
else()
  set(tool morvane-host)
  set(validator morvane-validate)
  set(expected KV_Morvane_Node.p README.md SHA256SUMS ${tool} morvane-host-serve.so ${validator})
endif()
# Each preset is a component of its own, listed with its folder.
set(presets presets/cividis.scene presets/inferno.scene presets/magma.scene presets/plasma.scene
            presets/viridis.scene)
set(listed ${expected})
foreach(preset IN LISTS presets)
  list(APPEND listed presets/ ${preset})
endforeach()
list(APPEND expected ${presets})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zip} OUTPUT_VARIABLE listing
                RESULT_VARIABLE rc)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
set(expected_entries "")
foreach(name IN LISTS listed)
  list(APPEND expected_entries ${NAME}/${name})
endforeach()
if(NOT rc EQUAL 0 OR NOT listing STREQUAL expected_entries)
  list(APPEND failures "the archive lists [${listing}], not [${expected_entries}]")
endif()

file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${work}/unpacked)

# Every file but SHA256SUMS itself is listed once, with its sum.
set(summed "")
if(EXISTS ${unpacked}/SHA256SUMS)
  file(STRINGS ${unpacked}/SHA256SUMS lines)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^([0-9a-f]+)  (.+)$")
      list(APPEND failures "SHA256SUMS: unreadable line \"${line}\"")
      continue()
    endif()
    set(sum ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    list(APPEND summed ${name})
    if(NOT EXISTS ${unpacked}/${name})
      list(APPEND failures "SHA256SUMS names ${name}, which the archive lacks")
      continue()
    endif()
    file(SHA256 ${unpacked}/${name} actual)
    if(NOT actual STREQUAL sum)
      list(APPEND failures "SHA256SUMS: ${name} has the sum ${actual}, not ${sum}")
    endif()
  endforeach()
endif()
set(unsummed ${expected})
list(REMOVE_ITEM unsummed SHA256SUMS)
if(NOT summed STREQUAL unsummed)
  list(APPEND failures "SHA256SUMS lists [${summed}], not [${unsummed}]")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -DMODULE=${unpacked}/KV_Morvane_Node.p
                        -DWINDOWS=${WINDOWS} -DNM=${NM} -DOBJDUMP=${OBJDUMP} -DVERSION=${VERSION}
                        -P ${CHECK_MODULE}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  list(APPEND failures "the module file:\n${out}")
endif()

# Without --module the tool opens the module file beside it.
set(run ./${tool})
set(run_validator ./${validator})
if(WINDOWS)
  find_program(WINE wine REQUIRED)
  set(run ${WINE} ${tool})
  set(run_validator ${WINE} ${validator})
endif()
execute_process(COMMAND ${run} info WORKING_DIRECTORY ${unpacked} TIMEOUT 300
                RESULT_VARIABLE rc OUTPUT_VARIABLE servers ERROR_VARIABLE errors)
string(REPLACE "\r" "" servers "${servers}")
# One line per server, after the tool's header lines.
string(REGEX MATCHALL "(^|\n)Node(Handler|Interface) [^\n]+" lines "${servers}")
list(LENGTH lines count)
# The file it opened, in the unpacked folder, and that file's version.
string(REGEX MATCH "(^|\n)module +[^\n]*${NAME}[\\/]KV_Morvane_Node\\.p\n" opened "${servers}")
string(FIND "${servers}" "\nversion ${VERSION}\n" versioned)
if(NOT rc EQUAL 0 OR NOT count EQUAL 4 OR NOT servers MATCHES "NodeHandler +[^ ]+ +Morvane "
   OR NOT servers MATCHES "NodeHandler +[^ ]+ +Morvane2 " OR NOT opened OR versioned EQUAL -1)
  list(APPEND failures "${tool} info in ${unpacked} (exit ${rc}) printed:\n${servers}${errors}")
endif()

# The archive's README shows the commands a newcomer tries first, and the
# install steps say where the module goes and how the host takes it in.
file(READ ${unpacked}/README.md shipped_readme)
set(shown "${tool} info" "${tool} eval" "${tool} render" "${validator} KV_Morvane_Node.p"
          "${tool} fit" "${tool} show --card" "${tool} export" "presets")
if(NOT WINDOWS)
  list(APPEND shown "${tool} serve")
endif()
foreach(command IN LISTS shown)
  string(FIND "${shipped_readme}" "${command}" at)
  if(at EQUAL -1)
    list(APPEND failures "README.md shows no \"${command}\"")
  endif()
endforeach()
if(WINDOWS)
  file(READ ${unpacked}/INSTALL.txt steps)
  foreach(words "plug-in folder" "plug-in manager" "KvTool/Shader/Tool" "fit SOURCE --card"
                "show --card" "export")
    string(FIND "${steps}" "${words}" at)
    if(at EQUAL -1)
      list(APPEND failures "INSTALL.txt does not say \"${words}\"")
    endif()
  endforeach()
endif()

# The validator beside the module file passes it.
execute_process(COMMAND ${run_validator} KV_Morvane_Node.p WORKING_DIRECTORY ${unpacked}
                TIMEOUT 600 RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  list(APPEND failures "${validator} in ${unpacked} (exit ${rc}) printed:\n${out}")
endif()

# Linux programs ship stripped, each linked to its debug file kept apart;
# the workbench's library exports the entry that serve looks up.
if(NOT WINDOWS)
  execute_process(COMMAND ${NM} -D --defined-only ${unpacked}/morvane-host-serve.so
                  OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT symbols MATCHES " T morvaneHostServe\n")
    list(APPEND failures "morvane-host-serve.so does not export morvaneHostServe")
  endif()
  foreach(name KV_Morvane_Node.p ${tool} morvane-host-serve.so ${validator})
    execute_process(COMMAND ${OBJDUMP} -h ${unpacked}/${name} OUTPUT_VARIABLE sections
                    RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR sections MATCHES "\\.debug_info" OR NOT sections MATCHES "gnu_debuglink")
      list(APPEND failures "${name} is not stripped with a debug link")
    endif()
  endforeach()
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "${zip}:\n  ${text}")
endif()
message(STATUS "${zip}: checks pass")
