# compressed_copy(SOURCE DESTINATION): DESTINATION is SOURCE compressed with gzip -9n (no name
# and no time stamp in the header, so the same source always gives the same bytes). It is made
# when the project is configured, and again whenever SOURCE changes, so that an install or a
# package never depends on a build target having run.
function(compressed_copy source destination)
    get_filename_component(folder ${destination} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    execute_process(COMMAND gzip -9n -c ${source} OUTPUT_FILE ${destination}
                    RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip could not compress ${source}")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
