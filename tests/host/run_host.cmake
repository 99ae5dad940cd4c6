# The host's start-up test. It checks the host's table of exports against the exports the
# library must have and the library against it (none missing), runs the host in an empty data
# directory and again on what the first run left (each run closed by SIGTERM once the program is
# up), reads the written settings back, and checks the ends: the usage box, an outdated settings
# record (status 255), no desktop (status 2), a library that lacks an export (refused,
# status 2, the export named on stderr and in QUILLET.LOG), and one program per data directory.
# Inputs: HOST, LIB (libquillet.so), LIB_WITHOUT (the library less the export WITHOUT_EXPORT),
# HOME (the data directory), PYTHON, NM, SETTINGS_TOOL.

# The exports the host calls, in the order the library requires, and at exit.
set(REQUIRED_INIT ProcessCommandArgs OpenLogSem OpenDebugPipe InitDynAlloc RestoreProgramSettings
    InitDBLock LoadHeadersIndex InitializeTreeView InitControls InitTabControl InitFieldBar InitEMLS
    InitTCPIP InitPcsMgr InitArticleWnd InitPostWindow InitAddressBookWindow InitQLSendMsgThread
    InitPrintServer SetupHelp CreateGroupWindow)
set(REQUIRED_DEINIT DeInitArtWnd DeInitTCPIP DeInitControls DeInitTreeView DeInitDBLock
    DestroyHelpInstance SaveProgramSettings CloseDebugPipe CloseLogSem DynAllocUnload)
# The other exports of the library: windows, commands and helpers.
set(REQUIRED_OTHER HandleMenuCommand ThreadProcessGroupData ProcessMgrCreate ProcessMgrAddCommand
    ProcessMgrReady ProcessMgrLoad ProcessMgrSave ConnectToServer RequestGroupIndex LoadPostQueue
    StatusbarWndProc SetStatusText AddTreeItem CloseTreeView SaveToolbarSettings
    ProcessTbMenuControlMsg TbMenuCreateFromResource TbMenuAlloc TbMenuStrdup TbMenuSetActionAttr
    TBMUtilsAddToFrame TBMUtilsRemoveFromFrame TBMUtilsAdjustDlgSize TBMUtilsSetMinDlgSize
    TBMUtilsFreeTBMInfoStrings LogOut DisplayOut MessageBox ReportError QueryResponse CenterWindow
    MyTermHandler hdlSetFrame hdlQueryFrame CtlMenuInsertItem)

cmake_minimum_required(VERSION 3.20)

foreach(input HOST LIB LIB_WITHOUT WITHOUT_EXPORT HOME PYTHON NM SETTINGS_TOOL)
  if(NOT ${input})
    message(FATAL_ERROR "run_host.cmake needs ${input}")
  endif()
endforeach()

# 1. The host's own table matches the lists above, name by name and in order.
execute_process(COMMAND ${CMAKE_COMMAND} -E env QUILLET_LIST_EXPORTS=1 ${HOST}
                RESULT_VARIABLE status OUTPUT_VARIABLE table TIMEOUT 30)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "listing the host's exports ended with ${status}")
endif()
set(expected "")
foreach(name ${REQUIRED_INIT})
  string(APPEND expected "init ${name}\n")
endforeach()
foreach(name ${REQUIRED_DEINIT})
  string(APPEND expected "deinit ${name}\n")
endforeach()
foreach(name ${REQUIRED_OTHER})
  string(APPEND expected "export ${name}\n")
endforeach()
if(NOT table STREQUAL expected)
  message(FATAL_ERROR "the host's export table differs from the required exports:\n${table}\nexpected:\n${expected}")
endif()

# 2. The library has every one of them.
function(defined_symbols lib out)
  execute_process(COMMAND ${NM} -D --defined-only ${lib} RESULT_VARIABLE status OUTPUT_VARIABLE symbols)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${lib}")
  endif()
  string(REGEX MATCHALL "[^ \n]+\n" defined "${symbols}")
  string(REPLACE "\n" "" defined "${defined}")
  set(${out} "${defined}" PARENT_SCOPE)
endfunction()
defined_symbols(${LIB} defined)
set(missing "")
foreach(name ${REQUIRED_INIT} ${REQUIRED_DEINIT} ${REQUIRED_OTHER})
  if(NOT name IN_LIST defined)
    list(APPEND missing ${name})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "the library lacks the exports ${missing}")
endif()

# Each run ends as a desktop session ends it: SIGTERM, which closes the control panel.
get_filename_component(host_tests ${SETTINGS_TOOL} DIRECTORY)
function(run_host run expect_status)
  execute_process(COMMAND ${PYTHON} ${host_tests}/close_host.py ${HOST} ${ARGN} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 90)
  if(NOT status EQUAL expect_status)
    message(FATAL_ERROR "${run} run ended with ${status}, not ${expect_status}:\n${out}\n${err}")
  endif()
  set(host_err "${err}" PARENT_SCOPE)
endfunction()

function(settings)
  execute_process(COMMAND ${PYTHON} ${SETTINGS_TOOL} ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out
                  ERROR_VARIABLE err OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "settings ${ARGN}: ${err}")
  endif()
  set(settings_out "${out}" PARENT_SCOPE)
endfunction()

# 3. First run in an empty data directory: defaults written, owner-only, store directories made.
file(REMOVE_RECURSE ${HOME})
run_host(first 0 -3)
if(host_err MATCHES "has no export")
  message(FATAL_ERROR "the host reported missing exports of the whole library:\n${host_err}")
endif()
set(ini ${HOME}/QUILLET.INI)
if(NOT EXISTS ${ini})
  message(FATAL_ERROR "the first run wrote no QUILLET.INI")
endif()
execute_process(COMMAND stat -c %a ${ini} OUTPUT_VARIABLE mode OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT mode STREQUAL "600")
  message(FATAL_ERROR "QUILLET.INI has mode ${mode}, not 600")
endif()
settings(defaults ${ini})
foreach(dir ARTICLES HEADERS DECODED POSTQ)
  if(NOT IS_DIRECTORY ${HOME}/${dir})
    message(FATAL_ERROR "the store directory ${dir} was not made")
  endif()
endforeach()

# 4. Second run on what the first left: a stored prefix with dots is read back, has every dot
#    made a D, and is written again; a rebuilt default would be twelve random characters.
settings(set-prefix ${ini} READ.BACK.01)
run_host(second 0)
settings(check ${ini})
settings(get-prefix ${ini})
if(NOT settings_out STREQUAL "READDBACKD01")
  message(FATAL_ERROR "the second run stored the prefix '${settings_out}', not the one it read (READDBACKD01)")
endif()

# 5. An unknown switch: the usage box (answered by its default button headless) and a clean end.
run_host(usage 0 -x)

# 6. An outdated settings record: the box, status 255 (also in the sanitizer build), file untouched.
settings(set-version ${ini} 0x4FF)
file(SHA256 ${ini} before)
run_host(outdated 255)
file(SHA256 ${ini} after)
if(NOT before STREQUAL after)
  message(FATAL_ERROR "the outdated run changed QUILLET.INI")
endif()

# 7. No desktop and not asked to run headless: a message that says how to get one, status 2.
execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QUILLET_HEADLESS
                ${HOST} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 30)
if(NOT status EQUAL 2 OR NOT err MATCHES "set DISPLAY" OR NOT err MATCHES "Xvfb")
  message(FATAL_ERROR "without a desktop the host ended with ${status}:\n${err}")
endif()

# 8. A library that lacks one export: a copy of the host beside it (the host loads the library
#    from its own folder) refuses to start, names that export and only it on stderr and in
#    QUILLET.LOG, says why, ends with status 2, and has written no settings.
defined_symbols(${LIB_WITHOUT} defined)
if(WITHOUT_EXPORT IN_LIST defined OR NOT "LogOut" IN_LIST defined)
  message(FATAL_ERROR "${LIB_WITHOUT} is not the library less ${WITHOUT_EXPORT}")
endif()
get_filename_component(without_dir ${LIB_WITHOUT} DIRECTORY)
file(COPY ${HOST} DESTINATION ${without_dir})
get_filename_component(host_name ${HOST} NAME)
set(without_home ${HOME}-without-export)
file(REMOVE_RECURSE ${without_home})
execute_process(COMMAND ${CMAKE_COMMAND} -E env QUILLET_HOME=${without_home} ${without_dir}/${host_name}
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 60)
string(REGEX MATCHALL "the library has no export [A-Za-z0-9_]+" reported "${err}")
if(NOT status EQUAL 2 OR NOT reported STREQUAL "the library has no export ${WITHOUT_EXPORT}"
   OR NOT err MATCHES "does not start")
  message(FATAL_ERROR "without ${WITHOUT_EXPORT} the host ended with ${status}:\n${err}")
endif()
file(READ ${without_home}/QUILLET.LOG log)
string(REGEX MATCHALL "no export [A-Za-z0-9_]+" logged "${log}")
if(NOT logged STREQUAL "no export ${WITHOUT_EXPORT}" OR NOT log MATCHES "does not start")
  message(FATAL_ERROR "QUILLET.LOG does not name the missing export alone:\n${log}")
endif()
if(EXISTS ${without_home}/QUILLET.INI)
  message(FATAL_ERROR "the refused start wrote QUILLET.INI")
endif()

# 9. One program per data directory: a second start while one runs is refused and writes nothing;
#    after a clean end and after a SIGKILL the next start runs.
execute_process(COMMAND ${PYTHON} ${host_tests}/one_per_directory.py ${HOST} ${HOME}-one-program
                RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 240)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "one program per data directory (${status}):\n${out}\n${err}")
endif()
