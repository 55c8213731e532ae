// The main window's script module. Each screen module registers itself with the frame when
// imported; the frame then runs the start-up.
import { start_main_window } from './main/frame.js';
import { load_web_fonts } from './main/fonts.js';
import './main/notices.js';
import './main/update.js';
import './main/views/home.js';
import './main/views/styles.js';
import './main/views/dictionary.js';
import './main/views/settings.js';
import './views.css';
import './main/signin/sign_in_screen.js';
import './main/onboarding.js';
import './main/tutorial.js';
import './main/help.js';

start_main_window().finally(load_web_fonts);
