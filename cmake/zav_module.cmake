# zav_module(name SOURCES ... LIBS ...): a shared object that the host loads by name from lib/zav/.
function(zav_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} SHARED ${M_SOURCES})
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    LIBRARY_OUTPUT_DIRECTORY ${ZAV_MOD_DIR})
  target_link_libraries(${name} PRIVATE ${M_LIBS})
  target_link_options(${name} PRIVATE -Wl,--no-undefined)
  set_property(GLOBAL APPEND PROPERTY ZAV_MODULES ${name})
endfunction()

# korva_component(name SOURCES ...): an object library whose objects become part of korvamod.
# Each links the interface headers, the frame's support library and the numeric library.
function(korva_component name)
  cmake_parse_arguments(P "" "" "SOURCES" ${ARGN})
  add_library(${name} OBJECT ${P_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC zav_interface zavframe_support zavnumeric)
  set_property(GLOBAL APPEND PROPERTY KORVA_COMPONENTS ${name})
endfunction()

# korva_module(): korvamod from every component, and korvamod_internal, a static library of the same
# objects that tests link to call the module's routines directly.
function(korva_module)
  get_property(components GLOBAL PROPERTY KORVA_COMPONENTS)
  set(objs "")
  foreach(p ${components})
    list(APPEND objs $<TARGET_OBJECTS:${p}>)
  endforeach()
  zav_module(korvamod SOURCES ${objs} LIBS zavframe_support zavnumeric zav_ext_support ${BLAS_LIBRARIES} Threads::Threads)
  target_link_libraries(korvamod PRIVATE zav_interface)
  add_library(korvamod_internal STATIC ${objs})
  target_include_directories(korvamod_internal PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(korvamod_internal PUBLIC zav_interface zavframe_support zavnumeric zav_ext_support ${BLAS_LIBRARIES} Threads::Threads)
endfunction()
