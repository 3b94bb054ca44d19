# The test of the README's section on testing with the loopback's kit: its
# first java block, put as written into a project's src/test/java (the default
# package), and the check that Maven ran it and it passed.
#
# zv_readme_kit_test(<readme> <section heading> <project folder> <class variable>)
#   writes the block (zv_readme_block, test/checks/first_program_block.cmake, which
#   the caller includes) into the project and sets <class variable> to the class it declares
# zv_readme_kit_test_ran(<project folder> <class> <faults variable>)
#   appends a fault to <faults variable> unless Surefire's report has the class run with no failure
function(zv_readme_kit_test readme heading project class_var)
  zv_readme_block(${readme} "\n${heading}\n" block LANGUAGE java)
  if(NOT block MATCHES "\nclass ([A-Za-z0-9_]+)")
    message(FATAL_ERROR "the java block under \"${heading}\" declares no class:\n${block}")
  endif()
  file(WRITE ${project}/src/test/java/${CMAKE_MATCH_1}.java "${block}")
  set(${class_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
endfunction()

function(zv_readme_kit_test_ran project class faults_var)
  # Surefire's report of the class, not its console: the loopback's log lines on the forked VM's standard output
  # may land in the middle of a console line.
  set(report ${project}/target/surefire-reports/TEST-${class}.xml)
  set(ran FALSE)
  if(EXISTS "${report}")
    file(READ "${report}" xml)
    if(xml MATCHES "<testsuite [^>]*>")
      set(suite "${CMAKE_MATCH_0}")
      if(suite MATCHES " tests=\"[1-9][0-9]*\"" AND suite MATCHES " failures=\"0\"" AND suite MATCHES " errors=\"0\""
         AND suite MATCHES " skipped=\"0\"")
        set(ran TRUE)
      endif()
    endif()
  endif()
  if(NOT ran)
    set(${faults_var} ${${faults_var}} "the README's test ${class} did not run and pass" PARENT_SCOPE)
  endif()
endfunction()
