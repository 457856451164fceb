# find_package(arviewer): the imported target arviewer::arviewer (the shared
# library, its headers and their C++ standard), wherever the package was
# installed to.
include("${CMAKE_CURRENT_LIST_DIR}/arviewerTargets.cmake")
