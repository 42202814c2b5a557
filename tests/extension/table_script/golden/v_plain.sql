CREATE VIEW gold.v_plain AS
 SELECT 1 AS one,
    'x'::text AS label;
COMMENT ON VIEW gold.v_plain IS 'a plain view';
COMMENT ON COLUMN gold.v_plain.one IS 'always one';
ALTER TABLE ONLY gold.v_plain ALTER COLUMN label SET DEFAULT 'y'::text;
CREATE TRIGGER v_instead INSTEAD OF INSERT ON gold.v_plain FOR EACH ROW EXECUTE FUNCTION gold.touch();
