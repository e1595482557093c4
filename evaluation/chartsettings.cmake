#The chart settings of the evaluation program and their two dialogs, a library of its own so that the
#window and the tests link the same code.
add_library(zarv_evaluation_settings STATIC ${CMAKE_CURRENT_LIST_DIR} /
            chartsettings.cpp ${CMAKE_CURRENT_LIST_DIR} / setupax.cpp ${CMAKE_CURRENT_LIST_DIR} /
            setupcharts.cpp)
    target_include_directories(zarv_evaluation_settings PUBLIC ${CMAKE_CURRENT_LIST_DIR})
        target_link_libraries(zarv_evaluation_settings PUBLIC zarv_charts zarv_foundation_ui Qt6::Widgets)
