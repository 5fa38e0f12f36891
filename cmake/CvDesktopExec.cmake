# cv_desktop_exec(<out-var> <executable>): the Exec value of a desktop entry that starts
# <executable>, as the program's autostart entry writes it too (its arguments follow). The path
# is double-quoted with ", `, $ and \ escaped inside, % doubled, then every backslash doubled by
# the string-value rule. A menu looks the first word of Exec up as it is written, before it
# expands %%, so a path holding % is started through env, whose name has none.
function(cv_desktop_exec out_var exe)
  if(exe MATCHES "[\n\r\t]")
    message(FATAL_ERROR "a line break or control character in the prefix cannot go into a desktop entry: ${exe}")
  endif()
  set(quoted "${exe}")
  string(REPLACE "\\" "\\\\" quoted "${quoted}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  string(REPLACE "%" "%%" quoted "${quoted}")
  set(quoted "\"${quoted}\"")
  string(REPLACE "\\" "\\\\" value "${quoted}")
  if(exe MATCHES "%")
    set(value "env ${value}")
  endif()
  set(${out_var} "${value}" PARENT_SCOPE)
endfunction()
