#pragma once
// Text-input boxes.
