# Two moxhost processes share --storage-dir and --writable-dir: what the first stores, the
# second reads back.
#   cmake -DMOXHOST=... -DSOURCE=<tests/host> -DOUT=... -P run_moxhost_storage.cmake
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}/db")
set(dirs --storage-dir "${OUT}/files" --writable-dir "${OUT}/db")
function(run script expected)
  execute_process(
    COMMAND "${MOXHOST}" --script "${SOURCE}/${script}" --out "${OUT}/snapshots" ${dirs}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "moxhost failed on ${script} (${status}):\n${out}\n${err}")
  endif()
  if(NOT out STREQUAL expected)
    message(FATAL_ERROR "moxhost's output for ${script} is\n${out}\nnot\n${expected}")
  endif()
endfunction()
set(cb "javascript:$.nativefn.callCallback")
run(storage_write.txt "${cb}(1, {\"result\": true})\n${cb}(2, {\"result\": true})\n")
if(NOT EXISTS "${OUT}/files/greeting" OR NOT EXISTS "${OUT}/db/Vantelope.db")
  message(FATAL_ERROR "the key file or the database is not where the options put them")
endif()
run(storage_read.txt
    "${cb}(3, {\"bundle\":{\"greeting\":{\"body\":\"hello \\\"you\\\"\"},\"other\":{}}}\n)\n${cb}(4, {\"result\": true})\n${cb}(5, {\"result\": true, \"value\": \"[1,2]\"\n})\n")
