# Shared set-up of the Tcl test scripts.  CTest passes the built libraries
# in the environment (see CMakeLists.txt).
package require tcltest 2
namespace import ::tcltest::*

foreach {var env_name} {quorin_lib QUORIN_LIB seldrin_lib SELDRIN_LIB client_lib CLIENT_LIB} {
    set $var [expr {[info exists ::env($env_name)] ? $::env($env_name) : ""}]
}

# A fresh child interpreter with its own package registry, so that each test
# decides what is provided before quorin loads.
proc fresh {{safe 0}} {
    if {$safe} {
        return [interp create -safe]
    }
    return [interp create]
}

# The child with seldrin 1.2.3 loaded, then quorin.
proc with_quorin {{safe 0}} {
    set i [fresh $safe]
    load $::seldrin_lib Seldrin $i
    load $::quorin_lib Quorin $i
    return $i
}

# tcltest does not signal failures in its exit status; CTest needs it.
proc finish {} {
    set failed $::tcltest::numTests(Failed)
    cleanupTests
    exit [expr {$failed != 0}]
}
