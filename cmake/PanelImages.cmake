# The panel pictures (resources/images/, made by tools/panel_art) are assembled into the plug-in's
# read-only data by resources/PanelResources.cpp. That object depends on the pictures, and their
# checksum is part of its command line so that a compiler cache never hands back an object built
# from older pictures. Changing a picture re-runs the configuration.
set(HALLWICK_PANEL_IMAGES_DIR ${CMAKE_SOURCE_DIR}/resources/images)
set(HALLWICK_PANEL_IMAGE_FILES
    case_on_2x.jpg case_off_2x.jpg case_on_1x.jpg case_off_1x.jpg glass_2x.png mask_2x.png
    slider_knob_2x.png eq_down_on_2x.png eq_down_off_2x.png slot_empty_2x.png)
set(paths "")
set(sums "")
foreach(file ${HALLWICK_PANEL_IMAGE_FILES})
    set(path ${HALLWICK_PANEL_IMAGES_DIR}/${file})
    if(NOT EXISTS ${path})
        message(FATAL_ERROR "Panel picture ${path} is missing (tools/panel_art makes it).")
    endif()
    file(SHA1 ${path} sum)
    string(APPEND sums ${sum})
    list(APPEND paths ${path})
endforeach()
string(SHA1 stamp "${sums}")
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${paths})
set_source_files_properties(${CMAKE_SOURCE_DIR}/resources/PanelResources.cpp
    DIRECTORY ${CMAKE_SOURCE_DIR}
    PROPERTIES
        OBJECT_DEPENDS "${paths}"
        COMPILE_DEFINITIONS "HALLWICK_PANEL_IMAGES_DIR=\"${HALLWICK_PANEL_IMAGES_DIR}\";HALLWICK_PANEL_IMAGES_STAMP=${stamp}")
