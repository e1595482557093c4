/* What the schema gained after its first version, in a form that may run on a database of any earlier
   version, as often as it is run: create_database.sh runs it after zarv.sql on a new database, and with
   --upgrade on an existing station database (its records are kept). */

SET SQL DIALECT 3;

SET TERM ^ ;

/* The earliest and the latest time stamp of an order's records, read from the ends of these two indexes:
   the order update then costs the same at the first and at the millionth record of a run. */
EXECUTE BLOCK AS
BEGIN
    IF (NOT EXISTS (SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_MESSDATEN_ZEIT')) THEN
        EXECUTE STATEMENT 'CREATE ASCENDING INDEX IX_MESSDATEN_ZEIT ON MESSDATEN (AUFTRAGKEY, ZEITPUNKT)';
    IF (NOT EXISTS (SELECT 1 FROM RDB$INDICES WHERE RDB$INDEX_NAME = 'IX_MESSDATEN_ZEIT_DESC')) THEN
        EXECUTE STATEMENT 'CREATE DESCENDING INDEX IX_MESSDATEN_ZEIT_DESC ON MESSDATEN (AUFTRAGKEY, ZEITPUNKT)';
END^

COMMIT^

/* The run state of an order as the client writes it after every record. ERSTE_MESSUNG and LETZTE_MESSUNG
   (no program assigns them) are the earliest and the latest time stamp of the order's stored records,
   taken here: a record's insert then touches no order row, so recording never contends with an edit of
   the order in the order editor. They are read from the stored records, not carried along, so a record
   that came late, out of order or again after a delete gives the same times as a full count would. */
CREATE OR ALTER PROCEDURE UPD_AUFTRAG (
    AUFTRAGKEY        INTEGER,
    BEDIENER          VARCHAR(250),
    DATUM             TIMESTAMP,
    ANZAHLDATENSAETZE INTEGER,
    RESTPOS           DOUBLE PRECISION,
    RESTNEG           DOUBLE PRECISION,
    STATUS            VARCHAR(250))
AS
DECLARE VARIABLE ERSTE TIMESTAMP;
DECLARE VARIABLE LETZTE TIMESTAMP;
BEGIN
    /* MIN and MAX would visit every record of the order; the first row in the order of an index does not. */
    SELECT FIRST 1 ZEITPUNKT FROM MESSDATEN
     WHERE AUFTRAGKEY = :AUFTRAGKEY AND ZEITPUNKT IS NOT NULL
     ORDER BY AUFTRAGKEY, ZEITPUNKT
      INTO :ERSTE;
    SELECT FIRST 1 ZEITPUNKT FROM MESSDATEN
     WHERE AUFTRAGKEY = :AUFTRAGKEY AND ZEITPUNKT IS NOT NULL
     ORDER BY AUFTRAGKEY DESC, ZEITPUNKT DESC
      INTO :LETZTE;
    UPDATE AUFTRAEGE
       SET BEDIENER = SUBSTRING(:BEDIENER FROM 1 FOR 40),
           DATUM = CAST(:DATUM AS DATE),
           ANZAHLDATENSAETZE = :ANZAHLDATENSAETZE,
           RESTZEIT_POS = :RESTPOS,
           RESTZEIT_NEG = :RESTNEG,
           STATUS = SUBSTRING(:STATUS FROM 1 FOR 40),
           ERSTE_MESSUNG = :ERSTE,
           LETZTE_MESSUNG = :LETZTE
     WHERE AUFTRAGKEY = :AUFTRAGKEY;
END^

SET TERM ; ^

GRANT EXECUTE ON PROCEDURE UPD_AUFTRAG TO PUBLIC;
GRANT SELECT ON MESSDATEN TO PROCEDURE UPD_AUFTRAG;
GRANT SELECT, UPDATE ON AUFTRAEGE TO PROCEDURE UPD_AUFTRAG;

COMMIT;
