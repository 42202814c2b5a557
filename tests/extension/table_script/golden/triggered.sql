CREATE TABLE gold.triggered (
    a integer,
    b text
);
ALTER TABLE ONLY gold.triggered ALTER COLUMN a SET (pg_attver=N);
ALTER TABLE ONLY gold.triggered ALTER COLUMN b SET (pg_attver=N);
CREATE TRIGGER t_always AFTER INSERT OR UPDATE OF b ON gold.triggered FOR EACH ROW WHEN ((new.a > 0)) EXECUTE FUNCTION gold.touch();

ALTER TABLE gold.triggered ENABLE ALWAYS TRIGGER t_always;
CREATE TRIGGER t_disabled BEFORE UPDATE ON gold.triggered FOR EACH ROW EXECUTE FUNCTION gold.touch();

ALTER TABLE gold.triggered DISABLE TRIGGER t_disabled;
CREATE TRIGGER t_origin BEFORE INSERT ON gold.triggered FOR EACH ROW EXECUTE FUNCTION gold.touch();
COMMENT ON TRIGGER t_origin ON gold.triggered IS 'fires first';
CREATE TRIGGER t_replica AFTER DELETE ON gold.triggered FOR EACH ROW EXECUTE FUNCTION gold.touch();

ALTER TABLE gold.triggered ENABLE REPLICA TRIGGER t_replica;
CREATE TRIGGER t_statement AFTER TRUNCATE ON gold.triggered FOR EACH STATEMENT EXECUTE FUNCTION gold.stmt();
