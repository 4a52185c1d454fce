# Run by install_check.cmake: argv holds the install prefix.  The plain user
# steps must find, load and provide both packages.
set prefix [lindex $argv 0]
lappend auto_path [file join $prefix lib tcl]
set got [package require quorin 1.2.12]
set seldrin [package present seldrin]
if {$got ne "1.2.12" || $seldrin ne "1.2.3"} {
    puts stderr "got quorin $got, seldrin $seldrin"
    exit 1
}
foreach header {quorin.h quorinDecls.h} {
    if {![file exists [file join $prefix include lumora $header]]} {
        puts stderr "$header not installed"
        exit 1
    }
}
if {![llength [glob -nocomplain -directory $prefix lib*/libquorinstub.a]]} {
    puts stderr "libquorinstub.a not installed"
    exit 1
}
puts "quorin $got with seldrin $seldrin loaded from $prefix"
