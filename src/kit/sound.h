#pragma once
// Sound handles and the mixer.
