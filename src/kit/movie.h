#pragma once
// Movies played onto image handles.
