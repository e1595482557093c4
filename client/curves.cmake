# The characteristic-curve capture of the client window (curve pages, charts, channel panel) as a library
# of its own. It uses the window library's editors (TCurrencyEdit) and the chart layer.
add_library(zarv_client_curves STATIC
    ${CMAKE_CURRENT_LIST_DIR}/curvecapture.cpp
)
target_include_directories(zarv_client_curves PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(zarv_client_curves PUBLIC zarv_client zarv_charts zarv_client_core zarv_database
                                                zarv_foundation_ui Qt6::Widgets)
